// Message texts of the library, character for character as users have always seen them
// (misspellings, doubled blanks and trailing blanks included: callers and tests compare them).
#include "Source/Core/Foundation/MessageTables.h"

namespace tabulo {

// Holds the message texts as constant UTF-16 literals in four separately numbered tables, so a
// text is found by table and index together. Position alone sets the index; the trailing numbers
// are only notes. Unused numbers keep an empty string so that later texts stay in place: core
// error 47, raised for a bad picture, must remain at slot 47. Too many entries for the declared
// bound do not compile, but too few do: later texts move down one and the last slot becomes a null
// pointer. Placeholders are numbered by argument, not by order of appearance: entry 164 shows {1}
// before {0}.
const char16_t* const CoreMessageTable[209] = {
    u"Tabulo: Internal Error.", // 0
    u"Invalid cell value: \"{0}\"", // 1
    u"There is no open file.", // 2
    u"Invalid row index: \"{0}\"", // 3
    u"Invalid column index: \"{0}\"", // 4
    u"Invalid value for parameter \"{0}\": {1} is not on the range {2} - {3}", // 5
    u"Invalid value for parameter \"{0}\": {1} There are no elements in the list.", // 6
    u"Invalid value for parameter \"{0}\": {1} is not a valid value.", // 7
    u"", // 8: unused
    u"Sheet does not exist: \"{0}\"", // 9
    u"Formula too long: \"{0}\"'", // 10
    u"String expected on formula: \"{0}\"", // 11
    u"Unterminated string on formula: \"{0}\"", // 12
    u"Unexpected Identifier: \"{0}\" on formula \"{1}\"", // 13
    u"Unexpected character \"{0}\" at pos {1} on formula: \"{2}\"", // 14
    u"Table \"{0}\" doesn't exist at pos {1} on formula: \"{2}\"", // 15
    u"Table \"{0}\" doesn't exist.", // 16
    u"Missing closing parentheses on formula: \"{0}\"", // 17
    u"Missing closing square bracket on formula: \"{0}\"", // 18
    u"Invalid number of parameters to function \"{0}\": Expected between {1} and {2} parameters and found {3}", // 19
    u"Unexpected end of formula: \"{0}\"", // 20
    u"Formula must start with \"=\" or \"{{=\": \"{0}\"'", // 21
    u"Formula can't be evaluated: \"{0}\"", // 22
    u"Filter can't be evaluated: \"{0}\"{1}", // 23
    u"Function not found: \"{0}\" on formula \"{1}\"", // 24
    u"The formula in cell \"{0}\" has a circular reference to itself.", // 25
    u"Invalid Cell: \"{0}\"", // 26
    u"Invalid Cell: \"{0}\". A named range that refers to another file needs that file to be loaded as well.", // 27
    u"Invalid range: \"{0}\". A valid range is for example A1:A2", // 28
    u"", // 29: unused
    u"Missing Closing Tag on formula: \"{0}\"", // 30
    u"Missing Arguments on function \"{0}\" ", // 31
    u"Too much arguments on function: \"{0}\"", // 32
    u"The number of arguments on function: \"{0}\" must be a multiple of 2.", // 33
    u"Trying to read after the last record of the table.", // 34
    u"Trying to read before the first record of the table.", // 35
    u"Ranges \"{0}\" and \"{1}\" intersect.", // 36
    u"", // 37: unused
    u"", // 38: unused
    u"", // 39: unused
    u"", // 40: unused
    u"", // 41: unused
    u"", // 42: unused
    u"", // 43: unused
    u"", // 44: unused
    u"", // 45: unused
    u"", // 46: unused
    u"Image is invalid.", // 47
    u"", // 48: unused
    u"", // 49: unused
    u"", // 50: unused
    u"", // 51: unused
    u"Can't find named range \"{0}\"", // 52
    u"", // 53: unused
    u"", // 54: unused
    u"User defined function \"{0}\" is null. Verify that on the code \"SetUserFunction({0}, functionImp)\", functionImp is not null.", // 55
    u"User defined format \"{0}\" is null. Verify that on the code \"SetUserFormat({0}, formatImp)\", formatImp is not null.", // 56
    u"", // 57: unused
    u"", // 58: unused
    u"Property \"RecalcMode\" can only be changed before opening any file.", // 59
    u"\"Workbook\" parameter cannot be null for this method.", // 60
    u"Error with the compression engine", // 61
    u"", // 62: unused
    u"", // 63: unused
    u"", // 64: unused
    u"", // 65: unused
    u"", // 66: unused
    u"", // 67: unused
    u"", // 68: unused
    u"", // 69: unused
    u"", // 70: unused
    u"", // 71: unused
    u"", // 72: unused
    u"", // 73: unused
    u"", // 74: unused
    u"", // 75: unused
    u"", // 76: unused
    u"", // 77: unused
    u"", // 78: unused
    u"", // 79: unused
    u"", // 80: unused
    u"", // 81: unused
    u"", // 82: unused
    u"", // 83: unused
    u"", // 84: unused
    u"", // 85: unused
    u"", // 86: unused
    u"", // 87: unused
    u"", // 88: unused
    u"", // 89: unused
    u"", // 90: unused
    u"", // 91: unused
    u"", // 92: unused
    u"", // 93: unused
    u"", // 94: unused
    u"", // 95: unused
    u"", // 96: unused
    u"", // 97: unused
    u"", // 98: unused
    u"", // 99: unused
    u"", // 100: unused
    u"End of stream reached with {0} bytes left to read", // 101
    u"Error on formula \"{0}\" Arrays must have the same number of columns on each row.", // 102
    u"Invalid array column length: \"{0}\" Columns on an array must be between 1 and {1}.", // 103
    u"Invalid array row length: \"{0}\" Rows on an array must be between 1 and {1}.", // 104
    u"Invalid error code: \"{0}\".", // 105
    u"The folder \"{0}\" does not contain any file of type \"{1}\".", // 106
    u"The folder with truetype fonts: \"{0}\" does not exist.", // 107
    u"Cannot find the Tiff encoder.", // 108
    u"Invalid image format.", // 109
    u"", // 110: unused
    u"", // 111: unused
    u"", // 112: unused
    u"", // 113: unused
    u"", // 114: unused
    u"", // 115: unused
    u"", // 116: unused
    u"", // 117: unused
    u"", // 118: unused
    u"", // 119: unused
    u"", // 120: unused
    u"", // 121: unused
    u"", // 122: unused
    u"", // 123: unused
    u"", // 124: unused
    u"", // 125: unused
    u"", // 126: unused
    u"", // 127: unused
    u"", // 128: unused
    u"", // 129: unused
    u"", // 130: unused
    u"", // 131: unused
    u"", // 132: unused
    u"", // 133: unused
    u"", // 134: unused
    u"", // 135: unused
    u"", // 136: unused
    u"", // 137: unused
    u"", // 138: unused
    u"", // 139: unused
    u"", // 140: unused
    u"", // 141: unused
    u"", // 142: unused
    u"", // 143: unused
    u"", // 144: unused
    u"", // 145: unused
    u"", // 146: unused
    u"", // 147: unused
    u"", // 148: unused
    u"", // 149: unused
    u"Can't find font \"{0}\". We will use font \"{1}\" as a substitute font.", // 150
    u"Font \"{0}\" doesn't contain character \"{1}\" (\"{2}\") so it will display as an empty square. Try to use other font to get the real character, or set a suitable \"FallbackFont\".", // 151
    u"Font \"{0}\" has been replaced by \"{1}\" in the characters it doesn't contain.", // 152
    u"Font \"{0}\" doesn't contain an specific font definition for {1}. Tabulo will try to fake {1}, but it will not look as good as a dedicated font, and it will not work with fonts embedded.", // 153
    u"The requested font (\"{0}\" size=\"{1}\" style=\"{2}\") cannot be created. Error is: \"{3}\"", // 154
    u"The name cannot be empty.", // 155
    u"The name cannot have more than {0} characters.", // 156
    u"Style \"{0}\" doesn't exist.", // 157
    u"Named style \"{0}\" already exists.", // 158
    u"Style \"{0}\" is a built-in style and can't be renamed.", // 159
    u"Style \"{0}\" is a built-in style and can't be deleted.", // 160
    u"Style formats cannot be added with AddFormat. If you want to create a style, use SetStyle instead. If you want to format a cell, set TTbuFormat.IsStyle = false  and TTbuFormat.Parent = \"This Style\" before calling AddFormat.", // 161
    u"You can't replace a style format by a cell format or viceversa. When changing XF formats, you need to replace them with formats of the same type.", // 162
    u"Cannot read property \"{0}\". The class contains a color of type \"{1}\" and the property \"{0}\" is only valid when ColorType is of kind \"{2}\".", // 163
    u"The value \"{1}\" is invalid for TExcelColor.{0}. It must be between \"{2}\" and \"{3}\".", // 164
    u"The value is invalid for TExcelColor.{0}. It must be a member of the enumeration, and not be \"None\".", // 165
    u"String constant \"{0} in formula \"{1}\" is too long. (max 255 chars)", // 166
    u"A cell in this file has a border style defined, but not a border color. This would make Excel crash when loading this file. If you are setting a border style with TTbuBorders.Style, make sure you set a border color too with TTbuBorders.Color.", // 167
    u"You can't use a themed color to define a theme color.", // 168
    u"The parameter \"{0}\" cannot be null.", // 169
    u"The parameter \"{0}\" cannot be null or empty.", // 170
    u"The range name \"{0}\" already exists.", // 171
    u"The range name \"{0}\" contains invalid characters. It must contain only letters, numbers and spaces and must begin with a letter. It can't be a valid cell reference either.", // 172
    u"Enum is not defined.", // 173
    u"", // 174: unused
    u"", // 175: unused
    u"", // 176: unused
    u"", // 177: unused
    u"", // 178: unused
    u"", // 179: unused
    u"", // 180: unused
    u"Invalid xlsx file.", // 181
    u"File doesn't have a valid content-type", // 182
    u"Invalid zip file.", // 183
    u"Compression mode not supported.", // 184
    u"Trying to read after the end of the stream.", // 185
    u"Invalid local header in the zip file.", // 186
    u"File name for the file inside zip is too long.", // 187
    u"Invalid Index.", // 188
    u"Can't read from a compression stream.", // 189
    u"Can't seek in a compression stream.", // 190
    u"You must specify a folder to compress.", // 191
    u"Incompatible Types: Value is of type {0} and should be of type {1}.", // 192
    u"There are no pages to print. Verify that the print range is valid.", // 193
    u"Error trying to embed font \"{0}\" in the document. Font licensing doesn't allow embedding.", // 194
    u"Conditional format can't be null.", // 195
    u"Value type is invalid for ShapeOption \"{0}\".", // 196
    u"The XML that defines a ShapeGeom must begin with \"shapeGeom\" and it starts with \"{0}\".", // 197
    u"The first element in a ShapeGeom must be \"prstGeom\" or \"custGeom\" and it is \"{0}\".", // 198
    u"The column \"{0}\" in formula \"{1}\" doesn't exist.", // 199
    u"A table style name cannot be empty.", // 200
    u"The table style name \"{0}\" does not exist in the workbook.", // 201
    u"The table style name \"{0}\" already not exist in the workbook.", // 202
    u"", // 203: unused
    u"", // 204: unused
    u"The stack is empty.", // 205
    u"Empty array member in the formula \"{0}\". Arrays in Excel formulas can't have empty elements.", // 206
    u"Invalid array member in the formula \"{0}\". Arrays in Excel formulas can only have elements of type number, string, boolean or error. Strings start with \", booleans are \"true\" or \"false\", and errors start with #. If not any of those, it should be a valid number.", // 207
    u"Charts can only be inserted in normal sheets. It is not possible to insert a chart inside a chart sheet, dialog sheet or others.", // 208
};

// Numbered from 0 independently of the core table, so the same index means different things: 43 is
// a row-count error here and an unused slot there. Similar texts are separate entries too: 13 here
// reads like core 101, and entry 0 differs from core 0 by its final full stop. Some placeholders
// carry a format after the colon; in .NET notation X2 is uppercase hexadecimal padded to two
// digits, so a token of 10 reads 0x0A. Argument order follows the numbers: in entry 101, arguments
// 1, 5, 3 give a file of 3 sheets and a deletion from 1 to 5. Entry 46 is a plain word, not an
// error.
const char16_t* const AdapterMessageTable[107] = {
    u"Tabulo: Internal Error", // 0
    u"Too many entries for this kind of record ({0} out of a maximum of {1})", // 1
    u"Trying to add more than one CONTINUE record to the same record", // 2
    u"Record with ID 0x{0:X} is invalid", // 3
    u"Error reading Excel records. File invalid", // 4
    u"File \"{0}\" is password protected", // 5
    u"", // 6: unused
    u"The file format is not xls 2 or up.", // 7
    u"Formula at Row {0}, column {1}  is not supported. Token Id: 0x{2:X2}", // 8
    u"Error in Worksheet name: \"{0}\". Token Id: 0x{1:X2}", // 9
    u"Error reading formula, Token Id: 0x{0:X2} is not supported", // 10
    u"Invalid type on collection: \"{0}\"", // 11
    u"Invalid OLE Stream operation on stream: \"{0}\"", // 12
    u"End of stream reached with {0} bytes left to read", // 13
    u"Error reading record", // 14
    u"Invalid String. Probably too long.", // 15
    u"File is saved on an old and unsupported Excel version.", // 16
    u"Duplicated ROW record", // 17
    u"Missing ROW Record for row {0}", // 18
    u"Escher record is not fully loaded", // 19
    u"Error loading Escher record", // 20
    u"Error loading Escher record. Duplicated BStore", // 21
    u"Error loading Escher record. Duplicated Dg", // 22
    u"Error loading Escher record. Duplicated Dgg", // 23
    u"Error loading Escher record. Duplicated Solver container", // 24
    u"Error processing Escher record", // 25
    u"This file has a not implemented kind of record: {0}", // 26
    u"Can't copy OLE objects embedded on a sheet", // 27
    u"Error in Chart formula. Token Id: 0x{0:X2}", // 28
    u"A section of the workbook is not loaded", // 29
    u"The file has an unsupported drawing record", // 30
    u"The index \"{0}\" of the property \"{1}\" is not in the range {2}-{3}", // 31
    u"Bad Conditional format. Token Id: 0x{0:X2}", // 32
    u"Invalid conditional format record.", // 33
    u"Sheet number \"{0}\" is invalid. Must be between {1} and {2}", // 34
    u"Sheet name already exists: \"{0}\"", // 35
    u"Too many manual Page breaks for this sheet. If you want to ignore this error, please set the ErrorAction property to the right value.", // 36
    u"Invalid Row ({0})", // 37
    u"Invalid Column ({0})", // 38
    u"Number of ROW record is not the same that the cell count", // 39
    u"Can't find Shared Formula", // 40
    u"To save this file, you must select a visible sheet", // 41
    u"There are not visible sheets on the file", // 42
    u"Invalid number of rows. Verify you are not trying to insert more than {0} rows.", // 43
    u"Invalid number of columns. Verify you are not trying to insert more than {0} columns.", // 44
    u"Invalid arguments to call MoveRange", // 45
    u"Sheet", // 46
    u"Can't delete sheets on files containing macros.", // 47
    u"Can't rename a sheet code name on files containing macros.", // 48
    u"Too many rows ({0}): The maximum number of rows supported by this file format is {1}.", // 49
    u"Too many columns ({0}): The maximum number of columns supported by this file format is {1}.", // 50
    u"Too many sheets in the file ({0}): Maximum is {1}.", // 51
    u"Invalid password to open or create a file.", // 52
    u"Password is too long. It must be less than 16 characters.", // 53
    u"This encryption method is not currently supported by Tabulo.", // 54
    u"The name \"{0}\" is not valid for a named range. It should have no more than 255 characters, must no start with a number, and must not contain special characters.", // 55
    u"The name \"{0}\" already exists in the file at index \"{1}\" and you are trying to define it again at index \"{2}\".", // 56
    u"The name \"{0}\" references an existing table in Excel. Defined names can't have the same name as a table.", // 57
    u"Can't find the ObjectPath \"{0}\". ", // 58
    u"The array contains an invalid element: \"{0}\". ", // 59
    u"The Pocket Excel file (pxl) is not on a format Tabulo can understand. ", // 60
    u"The Pocket Excel file (pxl) is not on a format Tabulo can understand. Unknown Token: \"0x{0:X}\" ", // 61
    u"The string \"{0}\" is longer than the maximum allowed by Excel ({1} characters)\" ", // 62
    u"The string in method \"{0}\" can't be null or empty\" ", // 63
    u"The header or footer \"{0}\" is longer than the maximum allowed by Excel ({1} characters)\" ", // 64
    u"The file is not in any of the formats supported by Tabulo (Excel 2 or newer, pxl, text or xlsx).", // 65
    u"Pocket Excel does not have support for formulas that reference external files.\" ", // 66
    u"Tabulo can't read the properties of this file.", // 67
    u"The file contains a chart that is invalid.", // 68
    u"When TTbuInsertMode is not NoneDown or NoneRight, dest row and dest col cannot be inside the original range.\" ", // 69
    u"Cannot change part of a table.\" ", // 70
    u"Cannot change part of an Array Formula.\" ", // 71
    u"Cannot move a range outside the spreadsheet.\" ", // 72
    u"There are too many rules for a conditional format. The maximum number of rules you can have on one cell for Excel 97-2000 is 4.\" ", // 73
    u"There are too many cell formats in this file. ", // 74
    u"The first formula in the data validation has more than 255 characters: \"{0}\".", // 75
    u"The second formula in the data validation has more than 255 characters: \"{0}\".", // 76
    u"The first formula in the data validation cannot be null with the stated conditions.", // 77
    u"The second formula in the data validation cannot be null with the stated conditions.", // 78
    u"There is an invalid hyperlink in the file.", // 79
    u"The type of Hyperlink is invalid: \"{0}\".", // 80
    u"The format string is longer than 255 characters: \"{0}\".", // 81
    u"There are too many custom numeric formats in this file.", // 82
    u"", // 83: unused
    u"The file has zero bytes.", // 84
    u"The stream you are trying to open is at the end, with no bytes left to read. Rewind the stream to its start before opening it.", // 85
    u"If you specify a Gradient pattern style, then you need to ensure Pattern.Gradient property is not null.", // 86
    u"This object doesn't support ranges spanning more than one sheet. Sheets {0} and {1} must be the same.", // 87
    u"The file \"{0}\" doesn't contain the part \"{1}\".", // 88
    u"", // 89: unused
    u"Sheet \"{0}\" has already been processed and can't be read again.", // 90
    u"The file has an invalid name.", // 91
    u"The file has an invalid formula.", // 92
    u"The file has an invalid format.", // 93
    u"There is more than one custom property with the same id \"{0}\". Every custom property must have an unique id.", // 94
    u"The id \"{0}\" for the custom property \"{1}\" is invalid. It must be bigger than 1.", // 95
    u"The value at cell \"{0}\" must be a string. Table headers can't have formulas or numbers or be empty.", // 96
    u"Cells used for table headers must be unique ignoring the case. The cells {0} and {1} have the same value.", // 97
    u"The name \"{0}\" is not valid for a table. Make sure the name starts with a letter or underscore, contains only valid characters, and it doesn't conflict with existing names or cell references.", // 98
    u"The number of columns for table \"{0}\" is different from the number of columns in the table range.", // 99
    u"Table \"{0}\" has 0 rows of data and tables are required to have at least one.", // 100
    u"Trying to delete too many sheets. The file has {2} sheets, and you are trying to delete sheets from {0} to {1}.", // 101
    u"The chart options are invalid. For a {0} chart, you need to use options of type {1}.", // 102
    u"The chart options are invalid. A Pie chart can't be converted into Doughnut.", // 103
    u"The chart options are invalid. A Doughnut chart can't be converted into Pie.", // 104
    u"The axis Id must be positive. \"{0}\" isn't a valid value.", // 105
    u"The axis Id \"{0}\" is too big. It must be less than {1}.", // 106
};

// Slot 0 is the success text, so a result code indexes the table directly, with no offset and no
// special case for "no error". No entry has a placeholder, so the texts are complete without
// arguments. Codes 3 to 5 cover rows (top too small, bottom too large, top past bottom) and 6 to 8
// repeat the same checks for columns, so a row code plus 3 gives its column counterpart: 5 becomes
// 8, left past right. A new text belongs at the end, with the bound raised; putting one in the
// middle would give every later code the wrong text.
const char16_t* const CondFmtErrorTable[14] = {
    u"No error was found.", // 0
    u"There are no ranges.", // 1
    u"There are no rules.", // 2
    u"One range has a Top less than 0;", // 3
    u"One range has bottom bigger than the maximum rows allowed in a sheet.", // 4
    u"One range has the top bigger than the bottom.", // 5
    u"One range has a Left less than 0;", // 6
    u"One range has right bigger than the maximum columns allowed in a sheet.", // 7
    u"One range has the left bigger than the right.", // 8
    u"Priority must be bigger than 0.", // 9
    u"An iconset must have a list of values with a count of the number of icons -1. So if the iconset has 3 icons, the values must be 2.", // 10
    u"You can't specify an iconset of none. An iconset of none can only be used in custom icons.", // 11
    u"A color scale must have at least 2 values.", // 12
    u"The number of colors in the color scale must be the same as the number of values.", // 13
};

// Plain words rather than errors, without placeholders. With no index notes on the line, position
// is the only key: 0 is Custom, 1 Series, 2 AM and 3 PM. Swapping the last two would exchange the
// morning and afternoon markers without any compile error.
const char16_t* const TbuMessageTable[4] = {u"Custom", u"Series", u"AM", u"PM"};

} // namespace tabulo

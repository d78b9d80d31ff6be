#pragma once
// The external data connections of a workbook (databases, OLAP cubes, web queries, text imports)
// with their parameters, as the connections part of a package describes them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Nullable.h"

namespace tabulo {

struct TDataConnectionDbProperties {
    std::u16string Connection;
    std::u16string Command;
    std::u16string ServerCommand;
    int64_t CommandType = 2;
};

struct TDataConnectionOlapProperties {
    bool Local = false;
    std::u16string LocalConnection;
    bool LocalRefresh = true;
    bool SendLocale = false;
    int64_t RowDrillCount = 0;
    bool ServerFill = true;
    bool ServerNumberFormat = true;
    bool ServerFont = true;
    bool ServerFontColor = true;
};

enum class TDataConnectionTableKind : uint8_t { Empty, Name, Index };

// One table of a web query: an empty one, a named one or one by position.
struct TDataConnectionTable {
    TDataConnectionTableKind Kind = TDataConnectionTableKind::Empty;
    std::u16string Name;
    int64_t Index = 0;
};

using TDataConnectionTables = std::vector<TDataConnectionTable>;

struct TDataConnectionWebQueryProperties {
    bool Xml = false;
    bool SourceData = false;
    bool ParsePre = false;
    bool Consecutive = false;
    bool FirstRow = false;
    bool Xl97 = false;
    bool TextDates = false;
    bool Xl2000 = false;
    std::u16string Url;
    std::u16string Post;
    bool HtmlTables = false;
    // 0 none, 1 rtf, 2 all.
    int32_t HtmlFormat = 0;
    std::u16string EditPage;
    TDataConnectionTables Tables;
};

struct TDataConnectionTextField {
    // 0 general, 1 text, 2 MDY, 3 DMY, 4 YMD, 5 MYD, 6 DYM, 7 YDM, 8 skip, 9 EMD.
    int32_t Type = 0;
    int64_t Position = 0;
};

using TDataConnectionTextFields = std::vector<TDataConnectionTextField>;

struct TDataConnectionTextImportProperties {
    bool Prompt = true;
    // 0 mac, 1 win, 2 dos, 3 lin, 4 other.
    int32_t FileType = 1;
    std::u16string CharacterSet;
    int64_t FirstRow = 1;
    std::u16string SourceFile;
    bool Delimited = true;
    std::u16string Decimal = u".";
    std::u16string Thousands = u",";
    bool Tab = true;
    bool Space = false;
    bool Comma = false;
    bool Semicolon = false;
    bool Consecutive = false;
    // 0 double quote, 1 single quote, 2 none.
    int32_t Qualifier = 0;
    std::u16string Delimiter;
    TDataConnectionTextFields Fields;
};

struct TDataConnectionParameter {
    std::u16string Name;
    int64_t SqlType = 0;
    // 0 prompt, 1 value, 2 cell.
    int32_t ParameterType = 0;
    bool RefreshOnChange = false;
    std::u16string Prompt;
    NullableBoolean Boolean;
    NullableRealNumber Double;
    NullableInt32 Integer;
    // The string value, or else the cell reference text.
    std::u16string String;
    std::u16string Cell;
};

using TDataConnectionParameters = std::vector<TDataConnectionParameter>;

struct TDataConnection {
    int64_t Id = 0;
    std::u16string SourceFile;
    std::u16string OdcFile;
    bool KeepAlive = false;
    // Minutes.
    int64_t Interval = 0;
    std::u16string Name;
    std::u16string Description;
    int64_t Type = 0;
    int64_t ReconnectionMethod = 1;
    uint8_t RefreshedVersion = 0;
    uint8_t MinRefreshableVersion = 0;
    bool SavePassword = false;
    bool New = false;
    bool Deleted = false;
    bool OnlyUseConnectionFile = false;
    bool Background = false;
    bool RefreshOnLoad = false;
    bool SaveData = false;
    // 0 integrated, 1 none, 2 stored, 3 prompt.
    int32_t Credentials = 0;
    std::u16string SingleSignOnId;
    std::unique_ptr<TDataConnectionDbProperties> DbProperties;
    std::unique_ptr<TDataConnectionOlapProperties> OlapProperties;
    std::unique_ptr<TDataConnectionWebQueryProperties> WebQueryProperties;
    std::unique_ptr<TDataConnectionTextImportProperties> TextImportProperties;
    std::unique_ptr<TDataConnectionParameters> Parameters;
};

// Shared by whoever asked for it.
struct TDataConnections {
    std::vector<std::unique_ptr<TDataConnection>> Items;
};

} // namespace tabulo

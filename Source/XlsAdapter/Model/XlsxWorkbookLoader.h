#pragma once
// The operations of the package loader that the workbook's package load calls, in the order in
// which it calls them. The package loader implements them; the workbook drives them.
#include <cstdint>
#include <string>
#include <vector>

namespace tabulo {

class TEncryptionData;
class TFileProps;
class TSheetList;
class TWorkbookGlobals;

class TXlsxWorkbookLoader {
public:
    virtual ~TXlsxWorkbookLoader() = default;

    // Reads the workbook part: the sheet directory (each entry with its relationship id), the
    // template flag, the external-link relationship ids and the defined-name formula texts (one
    // per name in the globals' name list, same index). macroEnabled tells whether the main part
    // is macro-enabled.
    virtual void LoadWorkbookPart(TWorkbookGlobals& globals, std::vector<std::u16string>& externalLinkIds,
                                  std::vector<std::u16string>& definedNameFormulas, bool& macroEnabled,
                                  bool& isTemplate) = 0;
    // Document properties; fileProps may be null when the file object keeps none.
    virtual void LoadCoreProperties(TFileProps* fileProps) = 0;
    virtual void LoadExtendedProperties(TFileProps* fileProps) = 0;
    virtual void LoadCustomProperties(TFileProps* fileProps) = 0;
    virtual void LoadCustomXmlParts(TWorkbookGlobals& globals) = 0;
    virtual void LoadCustomDataParts(TWorkbookGlobals& globals) = 0;
    virtual void LoadUserCustomization(TWorkbookGlobals& globals) = 0;
    virtual void LoadTaskPanes(TWorkbookGlobals& globals) = 0;
    virtual void LoadOtherParts(TWorkbookGlobals& globals) = 0;
    virtual void LoadExternalLink(TWorkbookGlobals& globals, const std::u16string& relationshipId) = 0;
    virtual void ParseDefinedNames(TWorkbookGlobals& globals, const std::vector<std::u16string>& formulas) = 0;
    virtual void LoadStyles(TWorkbookGlobals& globals) = 0;
    virtual void LoadConnections(TWorkbookGlobals& globals) = 0;
    virtual void LoadXmlMaps(TWorkbookGlobals& globals) = 0;
    // The shared strings part into the loader's shared string table.
    virtual void LoadSharedStrings() = 0;
    // With a virtual reader: clears its per-sheet formula state.
    virtual void BeginSheet() = 0;
    // Reads one sheet part and appends exactly one section to sheets.
    virtual void LoadSheet(const std::u16string& relationshipId, TSheetList& sheets, TWorkbookGlobals& globals) = 0;
    // Hands the VBA project part's bytes to the file object.
    virtual void LoadVbaProject() = 0;
    // The package reader's encryption data; null without one.
    virtual TEncryptionData* GetEncryptionData() = 0;
};

} // namespace tabulo

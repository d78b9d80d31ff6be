#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPackageParts.h"

#include <exception>
#include <optional>

#include "Source/Core/Formulas/DataTokens.h"
#include "Source/Core/Foundation/AsciiText.h"
#include "Source/Core/Foundation/Errors.h"
#include "Source/Core/Foundation/MessageText.h"
#include "Source/Core/Foundation/ReportPlace.h"
#include "Source/Core/Foundation/Trace.h"
#include "Source/Core/Values/ValueWorkbook.h"
#include "Source/XlsAdapter/Charts/ChartDef.h"
#include "Source/XlsAdapter/Formulas/FormulaParser.h"
#include "Source/XlsAdapter/Model/DefaultSizes.h"
#include "Source/XlsAdapter/Model/OutlineRecords.h"
#include "Source/XlsAdapter/Model/Workbook.h"
#include "Source/XlsAdapter/Xlsx/ElementSwitches.h"
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Drawing/LegacyInfo.h"
#include "Source/XlsAdapter/Model/Notes.h"
#include "Source/XlsAdapter/Model/SheetLoadSizes.h"
#include "Source/XlsAdapter/Xlsx/XlsxChartPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxCommentsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxVmlDrawing.h"
#include "Source/XlsAdapter/Xlsx/XlsxConditionalFormatsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxControlsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxLegacyObjects.h"
#include "Source/XlsAdapter/Xlsx/XlsxExtensions.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxSharedStringsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxSheetCellsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxSheetFormulasPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxSheetSettingsPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxPivotParts.h"
#include "Source/XlsAdapter/Xlsx/XlsxPropertiesParts.h"
#include "Source/XlsAdapter/Xlsx/XlsxExternalLinkPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxStylesPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxTablesPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxWorkbookPart.h"
#include "Source/XlsAdapter/Xlsx/XlsxWorksheetSettings.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/Package.h"

namespace tabulo {

namespace {

using TSheetChildSwitch = TNameSwitch<NameId(u"sheetData"), NameId(u"sheetFormatPr"), NameId(u"cols"),
                                       NameId(u"conditionalFormatting"), NameId(u"dataValidations"), NameId(u"extLst")>;

// The namespace of the root of the first macro sheets (Excel 4 macro sheets of the 2006 format).
constexpr std::u16string_view Excel2006Main = u"http://schemas.microsoft.com/office/excel/2006/main";

} // namespace

TXlsxRecordLoader::TXlsxRecordLoader(TOpenXmlReader& reader, TXlsxLoaderSettings settings)
    : FReader(reader), FSettings(std::move(settings)), FGlobals(FSettings.Globals) {}

TXlsxRecordLoader::~TXlsxRecordLoader() = default;

template <class F> bool TXlsxRecordLoader::KeepWhatWasRead(F&& read) {
    return ReadKeepingWhatWasRead(FReader, FSettings.FileName, std::forward<F>(read));
}

void TXlsxRecordLoader::LoadWorkbookPart(TWorkbookGlobals& globals, std::vector<std::u16string>& externalLinkIds,
                                         std::vector<std::u16string>& definedNameFormulas, bool& macroEnabled,
                                         bool& isTemplate) {
    FGlobals = &globals;
    TXlsxWorkbookPartResult result;
    try {
        FReader.OpenMainPart(macroEnabled, isTemplate);
        ForEachRootElement(FReader, [&] {
            if (FReader.GetElementName() == u"workbook")
                ReadWorkbookElement(FReader, globals, result, FSettings.FileName);
            else
                FReader.FinishElement();
        });
    } catch (const ETabuloXlsAdapterException& e) {
        // Nothing can be read without the workbook part, so what it holds wrong refuses the
        // package: the refusal names the part, so that a user knows where to look.
        const std::u16string& part = FReader.MainPartName();
        if (part.empty() || e.Message().find(part) != std::u16string::npos) throw;
        throw ETabuloXlsAdapterException(e.Message() + u" (part " + part + u")", e.ErrorCode());
    }
    // A workbook part without a sheet (its sheet list damaged or gone) gives nothing to show.
    if (globals.SheetCount() == 0)
        throw ETabuloXlsAdapterException(XlsMessages::FormatMessage(TXlsErr::InvalidFile, {}, -1) + u" (part " +
                                             FReader.MainPartName() + u": it names no sheet)",
                                         static_cast<int32_t>(TXlsErr::InvalidFile));
    externalLinkIds = std::move(result.ExternalLinkIds);
    definedNameFormulas = std::move(result.DefinedNameFormulas);
    FDefinedNamePlaces = std::move(result.DefinedNamePlaces);
    FReader.ReportUnusableValues();
}

// The parts beside the sheets keep what they read before a break of their XML, as the sheets do.
void TXlsxRecordLoader::LoadCoreProperties(TFileProps* props) {
    if (props) KeepWhatWasRead([&] { LoadXlsxCoreProperties(FReader, *props); });
}

void TXlsxRecordLoader::LoadExtendedProperties(TFileProps* props) {
    if (props) KeepWhatWasRead([&] { LoadXlsxExtendedProperties(FReader, *props); });
}

void TXlsxRecordLoader::LoadCustomProperties(TFileProps* props) {
    if (props) KeepWhatWasRead([&] { LoadXlsxCustomProperties(FReader, *props); });
}

void TXlsxRecordLoader::LoadExternalLink(TWorkbookGlobals& globals, const std::u16string& relationshipId) {
    TXlsxExternalLinkOptions options;
    options.Date1904 = globals.Date1904;
    options.FileName = FSettings.FileName;
    KeepWhatWasRead([&] { LoadXlsxExternalLink(FReader, globals.References, relationshipId, options, &FListedSheets); });
}

void TXlsxRecordLoader::ParseDefinedNames(TWorkbookGlobals& globals, const std::vector<std::u16string>& formulas) {
    if (!FSettings.FormulaWorkbook) return;
    // The names' formulas were read with the workbook part.
    const std::u16string workbookPart = FReader.MainPartName();
    const TReportPlaceScope place(workbookPart);
    const int32_t n = std::min<int32_t>(globals.Names.Count(), static_cast<int32_t>(formulas.size()));
    for (int32_t i = 0; i < n; ++i) {
        TNameRecord* name = globals.Names.GetItem(i);
        if (!name || formulas[static_cast<size_t>(i)].empty()) continue;
        // What parsing the formula tells is placed at its name's element.
        std::optional<TReportPlaceScope> at;
        if (static_cast<size_t>(i) < FDefinedNamePlaces.size())
            at.emplace(workbookPart, FDefinedNamePlaces[static_cast<size_t>(i)].first,
                       FDefinedNamePlaces[static_cast<size_t>(i)].second);
        try {
            TFormulaConvertTextToInternal parser(*FSettings.FormulaWorkbook, name->SheetIndex + 1,
                                                 u"=" + formulas[static_cast<size_t>(i)]);
            parser.SetFileReadingMode(&FPending);
            parser.Parse();
            name->Tokens = parser.GetParsedTokens();
            if (!name->Tokens) name->Tokens = std::make_unique<TParsedTokenList>();
        } catch (const Exception&) {
            TabuloTrace::Report([&] {
                const TMessageArg args[] = {name->GetName(), 0};
                return std::make_unique<TXlsxInvalidNameError>(
                    XlsMessages::FormatMessage(TXlsErr::ErrorInSheetName, args, 1),
                    formulas[static_cast<size_t>(i)], name->GetName(), FSettings.FileName);
            });
            if (FSettings.RaiseOnInvalidNames && !FSettings.RecoveryMode) throw;
            std::vector<TParsedTokenPtr> tokens;
            tokens.push_back(TParsedTokenPtr(new TErrDataToken(0x17)));
            name->Tokens = std::make_unique<TParsedTokenList>(std::move(tokens));
        }
    }
}

void TXlsxRecordLoader::ResolvePendingStructRefs() {
    if (!FSettings.FormulaWorkbook) return;
    // One report for the whole load, whether a reference sits in a cell, a name or a table column:
    // it names no part, as no one part holds them all.
    const std::u16string noPart;
    const TReportPlaceScope place(noPart);
    TUnresolvedStructRefs unresolved;
    ParseTableFormulas(*FSettings.FormulaWorkbook, FTableFormulas, FSettings.FileName, unresolved);
    FPending.ResolveAll(*FSettings.FormulaWorkbook, unresolved);
    unresolved.Report(FSettings.FileName);
}

void TXlsxRecordLoader::LoadStyles(TWorkbookGlobals& globals) {
    TXlsxStyleLists lists;
    lists.Fonts = &globals.Fonts;
    lists.Formats = &globals.Formats;
    lists.Fills = &globals.Fills;
    lists.Borders = &globals.Borders;
    lists.StyleXFs = &globals.StyleXFs;
    lists.CellXFs = &globals.CellXFs;
    lists.Styles = &globals.Styles;
    lists.Dxfs = &globals.DXFs;
    lists.TableStyles = &globals.XlsxTableStyles;
    lists.Palette = &globals.Palette;
    lists.FutureStorage = &globals.FutureStorage;
    lists.MruColors = &globals.FutureStorage;
    // An over-long number format is a value, not the workbook's structure: it is kept as written
    // and reported, whatever the recovery setting.
    lists.Tolerant = true;
    lists.FileName = FSettings.FileName;
    // A value of a font, a colour or a format that cannot be read costs that value alone.
    TUnusableValuesScope values(FReader, FSettings.FileName);
    // The styles read before a break of the part stay; the cells naming later ones take the default.
    KeepWhatWasRead([&] { LoadStylesPart(FReader, lists); });
}

void TXlsxRecordLoader::LoadXmlMaps(TWorkbookGlobals& globals) {
    KeepWhatWasRead([&] { LoadXlsxXmlMaps(FReader, *globals.XmlMaps); });
}

void TXlsxRecordLoader::LoadCustomXmlParts(TWorkbookGlobals& globals) {
    LoadXlsxCustomXmlParts(FReader, globals.CustomXmlData);
}

void TXlsxRecordLoader::LoadCustomDataParts(TWorkbookGlobals& globals) {
    LoadXlsxCustomDataParts(FReader, globals.CustomDataProperties);
}

void TXlsxRecordLoader::LoadUserCustomization(TWorkbookGlobals& globals) {
    globals.UserCustomization = LoadXlsxUserCustomization(FReader);
}

// The macro project is kept as bytes for the file object; nothing reads it.
void TXlsxRecordLoader::LoadVbaProject() {
    if (!FSettings.VbaProject) return;
    const std::u16string& main = FReader.MainPartName();
    for (const TRelationship& rel : FReader.GetPartRelationships(main)) {
        if (rel.External || rel.Type != u"http://schemas.microsoft.com/office/2006/relationships/vbaProject") continue;
        if (rel.Target.empty()) {
            // No part to read: the project is left out, as a missing one would be.
            TabuloTrace::Report([&] {
                const std::u16string relationshipPart = RelationshipPartName(main);
                std::u16string message = u"The relationship \"" + ValueForMessage(rel.Id) + u"\" of " + relationshipPart +
                                         u" names no target part; what it leads to is left out";
                if (!FSettings.FileName.empty()) message += u" (" + FSettings.FileName + u")";
                return std::make_unique<TXlsxMissingPartError>(message + u".", FSettings.FileName, relationshipPart,
                                                               rel.Line, rel.Column);
            });
            return;
        }
        const std::u16string name = TOpenXmlManager::ResolveTarget(main, rel.Target);
        if (FReader.LostToDamagedRelationships(main, rel, name)) return;
        std::u16string contentType;
        FSettings.VbaProject(FReader.ReadWholePart(name, contentType));
        return;
    }
}

void TXlsxRecordLoader::LoadTaskPanes(TWorkbookGlobals& globals) {
    globals.WebExtensionParts = LoadXlsxTaskPanes(FReader);
}

void TXlsxRecordLoader::LoadOtherParts(TWorkbookGlobals& globals) { globals.KeptParts = LoadXlsxOtherParts(FReader); }

// Kept as text: the connections are read into their model only when asked for.
void TXlsxRecordLoader::LoadConnections(TWorkbookGlobals& globals) {
    const int32_t parts = FReader.PartStackDepth();
    const int32_t branches = FReader.BranchDepth();
    try {
        globals.ConnectionsXml = LoadXlsxConnectionsText(FReader);
    } catch (const Exception& e) {
        const TXmlNotWellFormed* where = NotWellFormed(e);
        if (EndsTheLoad(e) || !where || where->Document.empty()) throw;
        while (FReader.PartStackDepth() > parts) FReader.PopPart();
        FReader.LeaveBranchesTo(branches);
        // The text is written back as it stands, so a part cut short has none to keep: the
        // connections go whole, told with the place of the break.
        TabuloTrace::Report([&] {
            std::u16string message = e.Message();
            if (!message.empty() && message.back() != u'.') message += u'.';
            message += u" The connections are kept whole or not at all, so all of them are left out.";
            const auto* entry = dynamic_cast<const EZipEntryDamaged*>(&e);
            return std::make_unique<TXlsxPartNotWellFormedError>(std::move(message), where->Document, where->Line,
                                                                 where->Column, FSettings.FileName,
                                                                 entry ? entry->ArchiveOffset() : -1);
        });
    }
}

void TXlsxRecordLoader::LoadSharedStrings() {
    if (!FGlobals) return;
    // A run's font value that cannot be read costs that value alone.
    TUnusableValuesScope values(FReader, FSettings.FileName);
    // The strings read before a break of the part keep their positions; the cells naming later
    // ones show empty strings.
    if (!KeepWhatWasRead([&] { LoadSharedStringsPart(FReader, FGlobals->SST, FSettings.File); }))
        FGlobals->SST.MarkCutShort();
}

void TXlsxRecordLoader::LoadSheet(const std::u16string& relationshipId, TSheetList& sheets,
                                  TWorkbookGlobals& globals) {
    const std::u16string rid(TrimAscii(relationshipId));
    const int32_t sheetIndex = sheets.Count();
    // The last sheet read: every pivot table part is then reached, or never will be.
    struct TAfterSheets {
        TXlsxRecordLoader& Loader;
        TSheetList& Sheets;
        TWorkbookGlobals& Globals;
        ~TAfterSheets() {
            if (!std::uncaught_exceptions() && Sheets.Count() == Globals.SheetCount()) {
                ReportUnreachedPivotTables(Loader.FReader, Loader.FSettings.FileName);
                // Every formula that may name a linked book's sheet has been read.
                ReportSheetsItsPartDoesNotList(Globals.References, Loader.FListedSheets, Loader.FSettings.FileName);
                // A sheet whose relationship id is lost leaves its part unread.
                ReportUnreachedParts(Loader.FReader, Loader.FSettings.FileName,
                                     {u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
                                      u"application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml",
                                      u"application/vnd.ms-excel.macrosheet+xml",
                                      u"application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml"},
                                     u"/xl/worksheets/", u"sheet", u"its sheet");
                // Parts that relationships of types no loader reads lead to are kept as they
                // stand; what no intact relationship leads to is told.
                Loader.FReader.KeepPartsOfUnreadRelationships(Globals.KeptParts);
                ReportUnusedSheetParts(Loader.FReader, Loader.FSettings.FileName);
            }
        }
    } after{*this, sheets, globals};
    if (rid.empty()) {
        sheets.Add(std::make_unique<TWorkSheet>(&globals, TSheet::NewSheetId()));
        return;
    }
    FReader.OpenMainPartRelationship(rid);
    bool added = false;
    // A part that cannot be read from its very start (its data damaged there) leaves the sheet empty.
    KeepWhatWasRead([&] { ForEachRootElement(FReader, [&] {
        if (added) {
            FReader.FinishElement();
            return;
        }
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"worksheet" || name == u"dialogsheet") {
            auto sheet = std::make_unique<TWorkSheet>(&globals, TSheet::NewSheetId());
            if (name == u"dialogsheet") sheet->SheetGlobals->SheetOptions.DialogSheet = true;
            TSheet& s = *sheet;
            sheets.Add(std::move(sheet));
            added = true;
            // The cells read before a break of the part's XML stay, and so do the parts that the
            // elements before it name.
            KeepWhatWasRead([&] { ReadSheetRoot(s, globals, sheetIndex, false); });
            TXlsxChartReader charts;
            InitChartReader(FReader, FSettings.FormulaWorkbook, &FPending, charts, 1, nullptr, &globals);
            charts.FileName = FSettings.FileName;
            // Comment shapes and controls of the legacy drawings first: the comments of a strict
            // package and the drawing's controls refer to them.
            // What the sheet's other parts bring is the sheet's as far as it can be read.
            const std::u16string& file = FSettings.FileName;
            ReadPartsOrSkip(FReader, file, u"Header and footer pictures", [&] {
                ReadHeaderFooterDrawings(FReader, FHeaderFooterDrawingIds, [&](TVmlHeaderFooterImage& image) {
                    if (image.Properties)
                        AddHeaderFooterPicture(s, globals, image.Section, image.PageKind, *image.Properties,
                                               image.Kind, std::move(image.Bytes));
                });
            });
            TCommentLocator comments;
            TLegacyInfo legacy;
            ReadPartsOrSkip(FReader, file, u"Legacy drawings", [&] { ReadSheetLegacyDrawings(s, globals, comments, legacy); });
            if (FSettings.Strict)
                ReadPartsOrSkip(FReader, file, u"Comments", [&] { ReadCommentsParts(FReader, s, globals, comments, true); });
            // A strict package's comment is drawn by the shape that has its shape id.
            const auto strictComment = [&](const TDrawingObjectDesc& o) {
                if (!FSettings.Strict || !o.Anchor.HasValue()) return false;
                const TXlsxCommentInfo* info = comments.ClaimPendingComment(o.SourceId);
                if (!info) return false;
                // The box is the shape as the drawing describes it: name, visibility, fill, line and
                // text settings, at its anchor.
                const IObjectProperties box = DescribeDrawingObject(o);
                box->Anchor = o.Anchor;
                s.Notes->AddNote(info->Cell.Row - 1, info->Cell.Col - 1, *s.Drawing, globals.FunctionCache, *box,
                                 info->Author, info->Text, true);
                return true;
            };
            // A control's formula that does not parse is left out of it, told with the part it was
            // read from.
            TUnusableValues unreadFormulas;
            TXlsxLegacyControls controls(legacy.ObjectProperties, FControlDefinitions,
                                         FSettings.FormulaWorkbook, sheetIndex, &FPending, &unreadFormulas);
            // Only a strict package's comments are claimed (a transitional drawing's objects are
            // then built as they are read).
            ReadPartsOrSkip(FReader, file, u"Drawings", [&] {
                LoadXlsxSheetDrawings(FReader, FDrawingIds, s, globals, &charts,
                                      FSettings.Strict ? std::function<bool(const TDrawingObjectDesc&)>(strictComment)
                                                       : std::function<bool(const TDrawingObjectDesc&)>(),
                                      &controls);
            });
            unreadFormulas.Report(file);
            // A strict package's comment that no drawing shape claimed keeps its text, as a
            // transitional package's comment without its shape does.
            if (FSettings.Strict)
                ReadPartsOrSkip(FReader, file, u"Comments", [&] { AddUnclaimedStrictComments(s, globals, comments); });
            // The VML objects no drawing shape took over: form controls, embedded objects, pictures.
            if (legacy.ObjectProperties.HasPending()) {
                std::vector<IObjectProperties> left;
                for (int32_t i = 0; i < legacy.ObjectProperties.Count(); ++i)
                    if (!legacy.ObjectProperties.IsClaimed(i)) left.push_back(legacy.ObjectProperties.Get(i));
                AddLegacyObjects(s, globals, left, FControlDefinitions, FSettings.FormulaWorkbook, sheetIndex,
                                 &FPending, &legacy.ObjectProperties, &unreadFormulas);
                unreadFormulas.Report(file);
            }
            // A comment whose shape is lost (its legacy drawing missing, cut or damaged) keeps its
            // text in a standard box: the comments part holds all of it.
            if (!FSettings.Strict)
                ReadPartsOrSkip(FReader, file, u"Comments", [&] {
                    ReadCommentsParts(FReader, s, globals, comments, false);
                });
            ReadPartsOrSkip(FReader, file, u"Pivot tables",
                            [&] { ReadSheetPivotTables(FReader, *s.XlsxPivotTables, globals.PivotCaches,
                                                                       globals.ExtPivotCaches); });
            ReadPartsOrSkip(FReader, file, u"Tables",
                            [&] { ReadSheetRelatedTableParts(FReader, TablesTarget(s, globals, sheetIndex)); });
            ReleaseLoadSlack(s);
        } else if (name == u"chartsheet") {
            auto sheet = std::make_unique<TTbuChart>(&globals, TSheet::NewSheetId());
            TTbuChart& chart = *sheet;
            sheets.Add(std::move(sheet));
            added = true;
            KeepWhatWasRead([&] { ReadChartSheetRoot(chart, globals, sheetIndex); });
        } else if (FReader.GetLocalName() == u"macrosheet" || FReader.GetElementNamespace() == Excel2006Main) {
            auto sheet = std::make_unique<TMacroSheet>(&globals, TSheet::NewSheetId());
            TSheet& s = *sheet;
            sheets.Add(std::move(sheet));
            added = true;
            KeepWhatWasRead([&] { ReadSheetRoot(s, globals, sheetIndex, true); });
        } else if (FReader.RootUnexpected()) {
            // A root its relationship does not lead one to expect (told) holds nothing this sheet
            // can be read from: it stands as an empty sheet, as a missing part does.
            FReader.SkipElement();
        } else {
            auto sheet = std::make_unique<TTbuUnsupportedSheet>(&globals, TSheet::NewSheetId());
            sheet->AddFutureStorage(MakeKeptXmlRecord(FReader.ReadOuterXml()));
            sheets.Add(std::move(sheet));
            added = true;
        }
    }); });
    // A part that is missing or holds no root still stands for its sheet.
    if (!added) sheets.Add(std::make_unique<TWorkSheet>(&globals, TSheet::NewSheetId()));
    // The values of the sheet and its parts left out are told with the sheet.
    FReader.ReportUnusableValues();
}

// A chart sheet: its settings, and the chart its drawing brings; what else it holds is kept as
// written.
void TXlsxRecordLoader::ReadChartSheetRoot(TTbuChart& sheet, TWorkbookGlobals& globals, int32_t sheetIndex) {
    TXlsxSheetSettingsTarget settings;
    settings.Sheet = &sheet;
    settings.Workbook = FSettings.FormulaWorkbook;
    settings.SheetIndex = sheetIndex;
    settings.FileName = FSettings.FileName;
    std::vector<std::u16string> drawings;
    FReader.PushUnderstoodLevel(TExcelFileFormat::v2019);
    struct TLevel {
        TOpenXmlReader& R;
        ~TLevel() { R.PopUnderstoodLevel(); }
    } level{FReader};
    ForEachChildElement(FReader, [&] {
        if (FReader.GetElementName() == u"drawing") {
            drawings.push_back(FReader.GetRelationshipAttribute(u"id"));
            FReader.FinishElement();
        } else {
            ReadOrDropReported(FReader, FSettings.FileName, [&] {
                if (ReadWorksheetSetting(FReader, settings)) return;
                sheet.AddFutureStorage(MakeKeptXmlRecord(FReader.ReadOuterXml()));
            });
        }
    });
    TXlsxChartReader charts;
    InitChartReader(FReader, FSettings.FormulaWorkbook, &FPending, charts, 1, &sheet, &globals);
    charts.FileName = FSettings.FileName;
    ReadPartsOrSkip(FReader, FSettings.FileName, u"Chart sheet drawings", [&] {
        for (const std::u16string& id : drawings) {
            if (id.empty()) continue;
            const std::vector<TDrawingObjectDesc> objects = ReadXlsxDrawingPart(FReader, id, nullptr, &globals, &charts);
            AttachXlsxChartSheetChart(charts, sheet, objects, globals);
            const TChartDef* def = sheet.ChartDef.IfCreated();
            if (def && def->HasChartSpace()) break;
        }
    });
}

void TXlsxRecordLoader::ReadSheetLegacyDrawings(TSheet& sheet, TWorkbookGlobals& globals, TCommentLocator& comments,
                                                TLegacyInfo& legacy) {
    if (FLegacyDrawingIds.empty()) return;
    TSheetLoadSizes sizes(sheet, globals, FSettings.ScreenScaling);
    TVmlTarget target;
    target.Sizes = &sizes;
    target.ScreenScaling = FSettings.ScreenScaling;
    target.Colors = FSettings.File;
    globals.GetNormalFont(target.BaseFont);
    target.Comments = &comments;
    target.Objects = &legacy.ObjectProperties;
    legacy.LegacyDrawings = FLegacyDrawingIds;
    ReadVmlDrawings(FReader, FLegacyDrawingIds, target);
}

TXlsxTablesTarget TXlsxRecordLoader::TablesTarget(TSheet& sheet, TWorkbookGlobals& globals, int32_t sheetIndex) {
    TXlsxTablesTarget t;
    t.Sheet = &sheet;
    t.Globals = &globals;
    t.SheetIndex = sheetIndex;
    t.Formulas = FSettings.FormulaWorkbook;
    t.Deferred = &FTableFormulas;
    t.FileName = FSettings.FileName;
    return t;
}

void TXlsxRecordLoader::ReadSheetRoot(TSheet& sheet, TWorkbookGlobals& globals, int32_t sheetIndex, bool macroSheet) {
    std::unique_ptr<TXlsxFormulaBuilder> formulas;
    if (FSettings.FormulaWorkbook) {
        formulas = std::make_unique<TXlsxFormulaBuilder>(*FSettings.FormulaWorkbook, sheetIndex + 1, macroSheet,
                                                         &FPending, FSettings.FileName);
        sheet.Cells->SetFormulaWorkbook(FSettings.FormulaWorkbook);
    }
    TTbuFont normal;
    globals.GetNormalFont(normal);
    const int32_t fontRowHeight = DefaultRowHeightForFont(normal);
    int32_t defaultRowHeight = fontRowHeight;

    TXlsxFeatureTarget features;
    features.Sheet = &sheet;
    features.Workbook = FSettings.FormulaWorkbook;
    features.SheetIndex = sheetIndex + 1;
    features.Dxfs = &globals.DXFs;
    features.Recovery = FSettings.RecoveryMode;
    features.FileName = FSettings.FileName;
    FDrawingIds.clear();
    FControlDefinitions.clear();
    FHeaderFooterDrawingIds.clear();
    FLegacyDrawingIds.clear();
    TXlsxSheetSettingsTarget settings;
    settings.Sheet = &sheet;
    settings.Workbook = FSettings.FormulaWorkbook;
    settings.SheetIndex = sheetIndex;
    settings.FileName = FSettings.FileName;
    FReader.PushUnderstoodLevel(TExcelFileFormat::v2019);
    struct TLevel {
        TOpenXmlReader& R;
        ~TLevel() { R.PopUnderstoodLevel(); }
    } level{FReader};
    const auto readSetting = [&](int32_t id) {
        switch (id) {
        case NameId(u"sheetFormatPr"): {
            const TXlsxSheetFormat f = ReadSheetFormatPr(FReader, FSettings.DigitWidth, fontRowHeight);
            sheet.ColumnInfo->SetDefaultColWidth(f.DefaultColWidth);
            auto record = TDefaultRowHeightRecord::CreateNew();
            record->SetHeight(f.DefaultRowHeight);
            record->SetOptions(f.DefaultRowOptions);
            sheet.SheetGlobals->DefaultRowHeight = std::move(record);
            sheet.Cells->SetDefaultRowHeight(f.DefaultRowHeight, f.DefaultRowOptions);
            defaultRowHeight = f.DefaultRowHeight;
            break;
        }
        case NameId(u"cols"): ReadCols(FReader, *sheet.ColumnInfo); break;
        case NameId(u"conditionalFormatting"):
            if (features.Workbook) ReadConditionalFormatting(FReader, features);
            else FReader.FinishElement();
            break;
        case NameId(u"dataValidations"):
            if (features.Workbook) ReadDataValidations(FReader, features);
            else FReader.FinishElement();
            break;
        case NameId(u"extLst"): ReadSheetExtLst(FReader, features); break;
        default:
            if (FReader.GetElementName() == u"tableParts") {
                ReadTableParts(FReader, TablesTarget(sheet, globals, sheetIndex));
                break;
            }
            if (FReader.GetElementName() == u"drawing") {
                FDrawingIds.push_back(FReader.GetRelationshipAttribute(u"id"));
                FReader.FinishElement();
                break;
            }
            if (FReader.GetElementName() == u"controls" || FReader.GetElementName() == u"oleObjects") {
                TSheetLoadSizes sizes(sheet, globals, FSettings.ScreenScaling);
                ReadXlsxControls(FReader, FControlDefinitions, FReader.GetElementName() == u"oleObjects", &sizes);
                break;
            }
            if (FReader.GetElementName() == u"legacyDrawingHF") {
                FHeaderFooterDrawingIds.push_back(FReader.GetRelationshipAttribute(u"id"));
                FReader.FinishElement();
                break;
            }
            if (FReader.GetElementName() == u"legacyDrawing") {
                FLegacyDrawingIds.push_back(FReader.GetRelationshipAttribute(u"id"));
                FReader.FinishElement();
                break;
            }
            if (ReadWorksheetSetting(FReader, settings)) break;
            // The sheet's other settings and features have their own readers, not part of this
            // load; the elements are passed over. A name the format does not give is a damaged
            // one, which the name table tells.
            FReader.FinishElement();
            break;
        }
    };
    ForEachChildElement(FReader, [&] {
        const int32_t id = TSheetChildSwitch::LookupNameId(FReader.GetElementName());
        if (id != NameId(u"sheetData")) {
            // The cells are the sheet; any other element that cannot be read is left out.
            ReadOrDropReported(FReader, FSettings.FileName, [&] { readSetting(id); });
            return;
        }
        TXlsxSheetCellTarget target;
        target.Cells = sheet.Cells.get();
        target.SST = &globals.SST;
        target.File = FSettings.File;
        target.Formulas = formulas.get();
        target.Dates1904 = globals.Date1904;
        target.CellXFCount = globals.CellXFs.Count();
        target.DefaultRowHeight = defaultRowHeight;
        ReadSheetData(FReader, target);
    });
}

} // namespace tabulo

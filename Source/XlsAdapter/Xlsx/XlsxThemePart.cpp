// The DrawingML theme document (root theme) into a theme record: name, colour scheme, font scheme
// and format scheme; children the model does not hold are kept as fragments in the record's six
// lists.
#include "Source/XlsAdapter/Xlsx/KeptXml.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"
#include "Source/XlsAdapter/Xlsx/XlsxDrawingLoader.h"
#include "Source/XlsAdapter/Xlsx/XlsxPartReading.h"
#include "Source/XlsAdapter/Xlsx/XlsxRecordLoader.h"

namespace tabulo {

namespace {

void Keep(TOpenXmlReader& reader, TThemeRecord& record, int32_t list) {
    record.AddFragment(list, MakeKeptXmlRecord(reader.ReadOuterXml()));
}

int32_t ColorSlot(std::u16string_view name) {
    static constexpr std::u16string_view Slots[] = {u"lt1",     u"dk1",     u"lt2",     u"dk2",
                                                    u"accent1", u"accent2", u"accent3", u"accent4",
                                                    u"accent5", u"accent6", u"hlink",   u"folHlink"};
    for (int32_t i = 0; i < 12; ++i)
        if (Slots[i] == name) return i;
    return -1;
}

} // namespace

void TXlsxDrawingLoader::ReadTheme(TThemeRecord& record, bool openRelatedPart) {
    if (openRelatedPart) {
        // A theme part the workbook names but the package lacks is told (OpenTheme) and read as
        // empty.
        FReader.PushPart();
        TPartScope scope(FReader);
        FReader.OpenTheme();
        // A theme cut short keeps what was read of it; the workbook part reads on.
        ReadKeepingWhatWasRead(FReader, FReader.FileName(), [&] {
            ForEachRootElement(FReader, [&] {
                if (FReader.GetElementName() == u"theme")
                    ReadThemeElement(record);
                else
                    FReader.FinishElement();
            });
        });
        return;
    }
    TMainNamespaceScope ns(FReader, FReader.Namespaces().DrawingMain);
    ForEachRootElement(FReader, [&] {
        if (FReader.GetElementName() == u"theme")
            ReadThemeElement(record);
        else
            FReader.FinishElement();
    });
}

void TXlsxDrawingLoader::ReadThemeElement(TThemeRecord& record) {
    record.Theme->SetName(FReader.GetAttribute(u"name"));
    ForEachChildElement(FReader, [&] {
        if (FReader.GetElementName() == u"themeElements")
            ReadThemeElements(record);
        else
            Keep(FReader, record, TThemeRecord::flTheme);
    });
}

void TXlsxDrawingLoader::ReadThemeElements(TThemeRecord& record) {
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"clrScheme")
            ReadColorScheme(record);
        else if (name == u"fontScheme")
            ReadFontScheme(record);
        else if (name == u"fmtScheme")
            ReadFormatScheme(record);
        else
            Keep(FReader, record, TThemeRecord::flThemeElements);
    });
}

void TXlsxDrawingLoader::ReadColorScheme(TThemeRecord& record) {
    TThemeColorScheme& scheme = record.Theme->GetElements().GetColorScheme();
    scheme.SetName(FReader.GetAttribute(u"name"));
    ForEachChildElement(FReader, [&] {
        const int32_t slot = ColorSlot(FReader.GetElementName());
        if (slot < 0) {
            Keep(FReader, record, TThemeRecord::flColorScheme);
            return;
        }
        // A colour whose value cannot be read costs its slot alone, told with the theme part.
        ReadOrDropReported(FReader, FReader.FileName(), [&] {
            bool found;
            TDrawingColor color;
            ReadColor(found, color);
            // Stored as read: a slot that names another theme colour fails only when it is resolved.
            std::vector<TDrawingColor>& colors = scheme.GetColors();
            if (size_t(slot) < colors.size()) colors[size_t(slot)] = color;
        });
    });
}

void TXlsxDrawingLoader::ReadFontScheme(TThemeRecord& record) {
    TThemeFontScheme& scheme = record.Theme->GetElements().GetFontScheme();
    scheme.SetName(FReader.GetAttribute(u"name"));
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"majorFont")
            scheme.SetMajorFont(ReadThemeFont(record, TThemeRecord::flMajorFont));
        else if (name == u"minorFont")
            scheme.SetMinorFont(ReadThemeFont(record, TThemeRecord::flMinorFont));
        else
            Keep(FReader, record, TThemeRecord::flFontScheme);
    });
}

std::unique_ptr<TThemeFont> TXlsxDrawingLoader::ReadThemeFont(TThemeRecord& record, int32_t fragmentList) {
    if (FReader.IsEmptyElement()) {
        FReader.NextTag();
        return nullptr;
    }
    auto font = std::make_unique<TThemeFont>();
    auto textFont = [&] {
        TThemeTextFont f = TThemeTextFont::Create(FReader.GetAttribute(u"typeface"), FReader.GetAttribute(u"panose"),
                                                  FReader.GetAttributeAsInteger(u"pitchFamily", 0),
                                                  FReader.GetAttributeAsInteger(u"charset", 1));
        FReader.FinishElement();
        return f;
    };
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"latin") {
            ReadOrDropReported(FReader, FReader.FileName(), [&] { font->Latin = textFont(); });
        } else if (name == u"ea") {
            ReadOrDropReported(FReader, FReader.FileName(), [&] { font->EastAsian = textFont(); });
        } else if (name == u"cs") {
            ReadOrDropReported(FReader, FReader.FileName(), [&] { font->ComplexScript = textFont(); });
        } else if (name == u"font") {
            font->SetScriptFont(FReader.GetAttribute(u"script"), FReader.GetAttribute(u"typeface"));
            FReader.FinishElement();
        } else {
            Keep(FReader, record, fragmentList);
        }
    });
    return font;
}

void TXlsxDrawingLoader::ReadFormatScheme(TThemeRecord& record) {
    TThemeFormatScheme& scheme = record.Theme->GetElements().GetFormatScheme();
    scheme.Clear();
    scheme.SetName(FReader.GetAttribute(u"name"));
    // A style whose values cannot be read is left out of its list alone, told with the theme part.
    auto fills = [&](TFillStyleList& list) {
        ForEachChildElement(FReader, [&] {
            ReadOrDropReported(FReader, FReader.FileName(), [&] {
                IFillStyle fill;
                if (!ReadFill(fill))
                    FReader.FinishElement();
                else if (fill)
                    list.Add(std::move(fill));
            });
        });
    };
    ForEachChildElement(FReader, [&] {
        const std::u16string_view name = FReader.GetElementName();
        if (name == u"fillStyleLst") {
            fills(scheme.GetFillStyles());
        } else if (name == u"bgFillStyleLst") {
            fills(scheme.GetBackgroundFillStyles());
        } else if (name == u"lnStyleLst") {
            ForEachChildElement(FReader, [&] {
                if (FReader.GetElementName() == u"ln")
                    ReadOrDropReported(FReader, FReader.FileName(), [&] { scheme.GetLineStyles().Add(ReadLine()); });
                else
                    FReader.FinishElement();
            });
        } else if (name == u"effectStyleLst") {
            ForEachChildElement(FReader, [&] {
                if (FReader.GetElementName() != u"effectStyle") {
                    FReader.FinishElement();
                    return;
                }
                ReadOrDropReported(FReader, FReader.FileName(), [&] {
                    std::unique_ptr<TEffectStyle> style = std::make_unique<TEffectStyle>();
                    ForEachChildElement(FReader, [&] {
                        if (!ReadEffectStyleElement(style)) FReader.FinishElement();
                    });
                    scheme.GetEffectStyles().Add(std::move(style));
                });
            });
        } else {
            FReader.FinishElement();
        }
    });
}

void LoadWorkbookTheme(TOpenXmlReader& reader, TThemeRecord& theme, int32_t defaultThemeVersion) {
    // The later built-in themes are stand-ins carrying the 2010 theme: a package's own theme part
    // says more than they do.
    const TThemeRecord* builtIn = XlsxRecordLoaderFactory().BuiltInTheme(defaultThemeVersion);
    if (builtIn && (defaultThemeVersion == DefaultThemeVersion || !reader.HasTheme())) {
        theme = builtIn->Copy();
        // Nothing of the package's own theme part is taken, but a part that is missing or broken
        // is told as any other: it is passed over tag by tag, which places a break.
        reader.PushPart();
        TPartScope scope(reader);
        reader.OpenTheme();
        ReadKeepingWhatWasRead(reader, reader.FileName(), [&] {
            while (reader.NextTag()) {
            }
        });
    } else {
        TXlsxDrawingLoader(reader, nullptr).ReadTheme(theme, true);
    }
    theme.Theme->SetThemeVersion(defaultThemeVersion);
}

} // namespace tabulo

#pragma once
// A reader over one XML fragment, standing on its root element, as a part reader finds it.
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Foundation/Streams.h"
#include "Source/XlsAdapter/Xlsx/OpenXmlReader.h"

namespace tabulo::test {

inline constexpr char MainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

class TXmlFragment {
public:
    // xml: the root element's content and tags; the main namespace is declared on it when absent.
    explicit TXmlFragment(std::string xml) {
        if (xml.find("xmlns=") == std::string::npos) {
            const size_t end = xml.find_first_of(" />", 1);
            xml.insert(end, std::string(" xmlns=\"") + MainNs + "\"");
        }
        FBytes.assign(xml.begin(), xml.end());
        FStream = std::make_unique<TReadOnlyMemoryStream>(FBytes);
        FReader = TOpenXmlReader::CreateOpenXmlStreamReader(*FStream, false);
        FReader->SetMainNamespace(u"http://schemas.openxmlformats.org/spreadsheetml/2006/main");
        FReader->NextTag();
    }
    TOpenXmlReader& Reader() { return *FReader; }

private:
    std::vector<uint8_t> FBytes;
    std::unique_ptr<TReadOnlyMemoryStream> FStream;
    std::unique_ptr<TOpenXmlReader> FReader;
};

} // namespace tabulo::test

// Hostile tertiary property records (0xF122) with embedded DrawingML shape definitions: the input is
// the record's instance word (u16: the number of property entries in bits 4-15) followed by its
// body (the 6-byte entries and their complex parts; property 0x3A9 holds the definition's package,
// 0x38D the link tooltip). The record is loaded in a sheet drawing as the last record of a
// rectangle's shape container, after its Sp atom and OPT, so that the OPT takes the definition as a
// binary load gives it; then the shape's description is built and its tooltip read. A definition
// that cannot be read must end the load in the library's exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Source/Core/Foundation/Errors.h"
#include "Source/XlsAdapter/Drawing/BinaryObjectProperties.h"
#include "Source/XlsAdapter/Drawing/Drawing.h"
#include "Source/XlsAdapter/Drawing/EscherLoader.h"
#include "Source/XlsAdapter/Drawing/EscherShapes.h"
#include "Source/XlsAdapter/Drawing/TertiaryShapeRecord.h"
#include "Source/XlsAdapter/Model/BaseRecord.h"
#include "Source/XlsAdapter/Model/WorkbookGlobals.h"
#include "Source/XlsAdapter/Xlsx/XlsxShapeDefinition.h"

using namespace tabulo;

namespace {

class TDefinitions final : public IEscherClientDataReader {
public:
    explicit TDefinitions(TWorkbookGlobals& globals) : Reader(&globals) {}
    std::unique_ptr<TBaseClientData> ReadClientData(TClientType, TRecordPtr<TContinueRecord>&) override { return nullptr; }
    IShapeDefinitionReader* ShapeDefinitions() override { return &Reader; }
    TXlsxShapeDefinitionReader Reader;
};

void Put(std::vector<uint8_t>& out, int32_t pre, int32_t id, size_t size) {
    for (uint32_t v : {uint32_t(pre) | uint32_t(id) << 16, uint32_t(size)})
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x100000) return 0;
    const uint16_t instance = static_cast<uint16_t>(data[0] | data[1] << 8);
    const size_t body = size - 2;
    // Dg container > patriarch group > the rectangle: Sp (id 1025, flags 0xA00), OPT (fill colour
    // red), then the record.
    const std::vector<uint8_t> sp = {1, 4, 0, 0, 0, 0x0A, 0, 0};
    const std::vector<uint8_t> opt = {0x81, 0x01, 0xFF, 0x00, 0x00, 0x00};
    const size_t shape = 8 + sp.size() + 8 + opt.size() + 8 + body;
    std::vector<uint8_t> bytes;
    Put(bytes, 0xF, 0xF002, 8 + 8 + shape);
    Put(bytes, 0xF, 0xF003, 8 + shape);
    Put(bytes, 0xF, 0xF004, shape);
    Put(bytes, 0x12, 0xF00A, sp.size());
    bytes.insert(bytes.end(), sp.begin(), sp.end());
    Put(bytes, 0x13, 0xF00B, opt.size());
    bytes.insert(bytes.end(), opt.begin(), opt.end());
    Put(bytes, (instance & 0xFFF0) | 3, 0xF122, body);
    bytes.insert(bytes.end(), data + 2, data + size);

    TWorkbookGlobals globals(nullptr);
    TDrawingGroup group(0xEB, 0);
    TDrawing drawing(&group, 0, 0xEC);
    TDefinitions definitions(globals);
    auto record = MakeRecord<TxBaseRecord>(0xEC, std::move(bytes));
    try {
        drawing.LoadRecord(*record, &definitions, false);
    } catch (const Exception&) {
        return 0;
    }
    for (const IImageProperties& p : BuildDrawingObjectProperties(drawing, nullptr)) p->Clone();
    // The tooltip of every tertiary record of the tree.
    std::vector<TEscherContainerRecord*> open;
    if (auto* root = drawing.Root()) open.push_back(root);
    while (!open.empty()) {
        TEscherContainerRecord* c = open.back();
        open.pop_back();
        for (int32_t i = 0; i < c->Children.Count(); ++i) {
            TEscherRecord* r = c->Children.Get(i);
            if (auto* inner = dynamic_cast<TEscherContainerRecord*>(r)) open.push_back(inner);
            else if (auto* tertiary = dynamic_cast<TEscherXlsxShapeRecord*>(r)) {
                try {
                    GetHyperlinkHint(*tertiary);
                } catch (const Exception&) {
                }
            }
        }
    }
    return 0;
}

#pragma once
// The view of a sheet as one value: which view shows and the zoom each view keeps.
#include <cstdint>

namespace tabulo {

enum TSheetViewType : int32_t {
    SheetViewNormal = 0,
    SheetViewPageLayout = 1,
    SheetViewPageBreakPreview = 2,
};

struct TSheetView {
    int32_t ViewType = SheetViewNormal;
    bool ShowWhiteSpace = true;
    bool ShowRuler = true;
    // Percent; 0 is the view's default.
    int32_t NormalZoom = 0;
    int32_t PageLayoutZoom = 0;
    int32_t PageBreakPreviewZoom = 0;
};

} // namespace tabulo

#pragma once
// OBJ records of objects that the library creates itself (package drawings, comments, controls,
// autofilter arrows): each kind starts from the record a spreadsheet writes for a new object of
// that kind, takes the flags of its description and the next id of the drawing's counter.
#include <cstdint>
#include <memory>
#include <span>

#include "Source/XlsAdapter/Drawing/MsObj.h"

namespace tabulo {

class TFunctionCache;
class TParsedTokenList;
class TBaseImageProperties;
class TTbuChart;

// The record bodies the creators start from.
namespace ObjTemplate {
std::span<const uint8_t> Picture();
std::span<const uint8_t> LinkedPicture();
std::span<const uint8_t> OleObject();
std::span<const uint8_t> ActiveXControl();
std::span<const uint8_t> Shape();
std::span<const uint8_t> Chart();
std::span<const uint8_t> Group();
std::span<const uint8_t> Comment();
std::span<const uint8_t> Button();
std::span<const uint8_t> AutoFilterDropDown();
std::span<const uint8_t> ComboBox();
std::span<const uint8_t> ListBox();
std::span<const uint8_t> CheckBox();
std::span<const uint8_t> OptionButton();
std::span<const uint8_t> GroupBox();
std::span<const uint8_t> Label();
std::span<const uint8_t> Spinner();
std::span<const uint8_t> ScrollBar();
} // namespace ObjTemplate

// The template with the common flags of props (the auto-fill and auto-line flags only when
// withAutoFlags), the automatic-picture flag of props, and the counter's next id.
std::unique_ptr<TMsObj> CreateFromTemplate(int32_t& counter, std::span<const uint8_t> bytes,
                                           const TBaseImageProperties* props, bool withAutoFlags,
                                           TFunctionCache& cache);

std::unique_ptr<TMsObj> CreatePicture(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);
// The formula becomes the picture formula that links the picture to its cells.
std::unique_ptr<TMsObj> CreateLinkedPicture(int32_t& counter, const TBaseImageProperties* props,
                                            std::unique_ptr<TParsedTokenList> formula, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateShape(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                    TFunctionCache& cache);
// The object owns the chart section.
std::unique_ptr<TMsObj> CreateChart(int32_t& counter, std::unique_ptr<TTbuChart> chart,
                                    const TBaseImageProperties* props, bool withAutoFlags, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateGroup(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                    TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateComment(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                      TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateButton(int32_t& counter, const TBaseImageProperties* props, bool withAutoFlags,
                                     TFunctionCache& cache);
// The arrows of a sheet's autofilter keep the template's flags.
std::unique_ptr<TMsObj> CreateAutoFilterDropDown(int32_t& counter, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateComboBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateListBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateCheckBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateOptionButton(int32_t& counter, const TBaseImageProperties* props,
                                           TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateGroupBox(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateLabel(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateSpinner(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);
std::unique_ptr<TMsObj> CreateScrollBar(int32_t& counter, const TBaseImageProperties* props, TFunctionCache& cache);

} // namespace tabulo

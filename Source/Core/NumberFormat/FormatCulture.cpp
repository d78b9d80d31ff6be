#include "Source/Core/NumberFormat/FormatCulture.h"

#include <map>
#include <memory>
#include <mutex>

namespace tabulo {

const TFormatSettings& CurrentFormatCulture() { return TTabuloFormatSettings::Current().Settings(); }

const TFormatSettings* FormatCultureByName(std::u16string_view name) {
    // Culture data is costly to build and never changes: each culture is made once and kept.
    static std::mutex lock;
    static std::map<std::u16string, std::unique_ptr<TFormatSettings>, std::less<>> cultures;
    std::lock_guard<std::mutex> guard(lock);
    auto it = cultures.find(name);
    if (it == cultures.end()) {
        auto settings = std::make_unique<TFormatSettings>();
        if (!TCulture::TryGetFormatSettings(name, *settings)) settings.reset();
        it = cultures.emplace(std::u16string(name), std::move(settings)).first;
    }
    return it->second.get();
}

} // namespace tabulo

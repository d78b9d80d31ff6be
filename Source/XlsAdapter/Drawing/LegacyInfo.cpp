/*
 * Keeps the legacy objects and comments of a sheet until a drawing asks for them. Add queues an
 * object and indexes it by the number in its shape id; Claim marks it consumed and lowers the
 * pending count that HasPending reads. The comment side works alike: comments wait under a shape
 * number, claiming only marks them, and TakeUnclaimedComments hands out what is left and empties
 * the store.
 */
#include "Source/XlsAdapter/Drawing/LegacyInfo.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// The rest of "\0s1025" as a number; false for any other text.
bool ShapeNumberOf(const std::u16string& id, int32_t& number) {
    if (id.size() < 3 || id[0] != u'\0' || id[1] != u's') return false;
    int64_t n = 0;
    for (size_t i = 2; i < id.size(); ++i) {
        if (id[i] < u'0' || id[i] > u'9') return false;
        n = n * 10 + (id[i] - u'0');
        // Checked after each digit, so n stays far below the int64_t limit however long the text
        // is: 2147483647 passes, 2147483648 fails.
        if (n > INT32_MAX) return false;
    }
    number = static_cast<int32_t>(n);
    return true;
}

} // namespace

void TObjPropLoader::Add(IObjectProperties properties, const TControlFormulaSources& sources) {
    if (!properties) return;
    ++FPendingCount;
    // Sources are stored only when at least one formula has a part, so SourcesOf gives null for
    // other shapes.
    if (!sources.Link.Part.empty() || !sources.Range.Part.empty() || !sources.Macro.Part.empty())
        FSources[properties.get()] = sources;
    int32_t number = 0;
    // A later shape with the same number replaces the earlier one here, while FAll keeps both.
    if (ShapeNumberOf(properties->LegacyShapeId, number)) FByShapeNumber[number] = properties;
    FAll.push_back(std::move(properties));
}

const TControlFormulaSources* TObjPropLoader::SourcesOf(const TObjectProperties* properties) const {
    const auto it = FSources.find(properties);
    return it == FSources.end() ? nullptr : &it->second;
}

const IObjectProperties& TObjPropLoader::Get(int32_t index) const {
    if (index < 0 || index >= Count()) throw EArgumentOutOfRangeException();
    return FAll[static_cast<size_t>(index)];
}

bool TObjPropLoader::TryGetByShapeNumber(int32_t number, IObjectProperties& properties) const {
    auto it = FByShapeNumber.find(number);
    if (it == FByShapeNumber.end()) return false;
    properties = it->second;
    return true;
}

void TObjPropLoader::Claim(int32_t number) {
    auto it = FByShapeNumber.find(number);
    if (it == FByShapeNumber.end()) throw Exception(u"Key not found in uDictionary");
    // Two drawing shapes may name one legacy shape: counting it twice would leave other objects
    // pending unseen, and they would not be loaded.
    if (!it->second->Consumed) --FPendingCount;
    it->second->Consumed = true;
}

void TCommentLocator::SetNoteShape(int32_t row, int32_t col, IObjectProperties properties) {
    FShapes[{row, col}] = std::move(properties);
}

const IObjectProperties* TCommentLocator::FindNoteShape(int32_t row, int32_t col) const {
    auto it = FShapes.find({row, col});
    return it == FShapes.end() ? nullptr : &it->second;
}

bool TCommentLocator::AddPendingComment(int32_t shapeId, std::unique_ptr<TXlsxCommentInfo> info) {
    if (shapeId >= 0) {
        if (auto [it, fresh] = FPending.try_emplace(shapeId); fresh) {
            it->second = std::move(info);
            // The null pointer marks an entry whose comment is held in FPending; it keeps the
            // comment's place in the order of adding.
            FAdded.emplace_back(shapeId, nullptr);
            return true;
        }
    }
    FAdded.emplace_back(-1, std::move(info));
    return false;
}

const TXlsxCommentInfo* TCommentLocator::ClaimPendingComment(int32_t shapeId) {
    auto it = FPending.find(shapeId);
    if (it == FPending.end()) return nullptr;
    // The comment stays in FPending, so the pointer returned remains valid until
    // TakeUnclaimedComments runs.
    it->second->Claimed = true;
    return it->second.get();
}

std::vector<std::unique_ptr<TXlsxCommentInfo>> TCommentLocator::TakeUnclaimedComments() {
    std::vector<std::unique_ptr<TXlsxCommentInfo>> left;
    for (auto& [shapeId, held] : FAdded) {
        // Entries that hold their comment themselves could never be claimed, so they skip the
        // lookup and are returned.
        if (!held) {
            auto it = FPending.find(shapeId);
            if (it == FPending.end() || it->second->Claimed) continue;
            held = std::move(it->second);
        }
        left.push_back(std::move(held));
    }
    FAdded.clear();
    FPending.clear();
    return left;
}

const TXlsxCommentInfo* TCommentLocator::FindPendingComment(int32_t shapeId) const {
    auto it = FPending.find(shapeId);
    return it == FPending.end() ? nullptr : it->second.get();
}

} // namespace tabulo

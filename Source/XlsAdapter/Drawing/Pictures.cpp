/*
 * Gives pictures, their transforms and the picture fills built from them the behaviour of values:
 * ordering, equality, hashing and deep copying. A fill hands the work to its picture and its fill
 * mode, the picture hands it to its transform list, and the list to each transform in turn.
 * Constructors clone the picture, photo layer and transforms they are given, so the caller keeps
 * ownership of its own objects. The fill mode is the exception, as it is moved in. Where a missing
 * part sorts differs from level to level, so the null rules of one type cannot be assumed for
 * another.
 */
#include "Source/XlsAdapter/Drawing/Pictures.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// Compares instead of subtracting, so distant values cannot overflow. Booleans may be passed too,
// with false before true.
int32_t Cmp(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Both empty 0; an empty text sorts last.
int32_t CompareEmptyLast(const std::u16string& a, const std::u16string& b) {
    // An empty a against "x" gives 1, and "x" against an empty b gives -1.
    if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : 1) : -1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Unlike CompareEmptyLast, an empty text sorts first here. The order is by code unit, not by
// language rules, and the result is reduced to -1, 0 or 1.
int32_t CompareText(const std::u16string& a, const std::u16string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A null array against a set one is -1; then lengths, then bytes.
int32_t CompareBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Length decides before content, so {9} sorts before {1, 1}.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

int32_t HashBytes(const std::vector<uint8_t>& b) {
    // An empty vector may have a null data pointer, so it gets a fixed hash and never reaches the
    // hash function.
    return b.empty() ? 0 : MurmurHash3Buffer(b.data(), b.size(), 0);
}

} // namespace

// The kind is the first sort key of every transform here. The overrides call this first, and a
// result of 0 tells them that other is not null.
int32_t TBlipTransform::CompareTo(const TBlipTransform* other) const {
    if (!other) return 1;
    return Cmp(Kind, other->Kind);
}

int32_t TUnknownBlipTransform::CompareTo(const TBlipTransform* other) const {
    if (int32_t c = TBlipTransform::CompareTo(other)) return c;
    const auto* o = dynamic_cast<const TUnknownBlipTransform*>(other);
    // Reached when the kinds agree but the other object is of a different class.
    if (!o) return 1;
    if (int32_t c = CompareEmptyLast(Name, o->Name)) return c;
    return CompareEmptyLast(Xml, o->Xml);
}

bool TUnknownBlipTransform::Equals(const TBlipTransform* other) const {
    // The cast also yields null for a null argument, so this one test covers both a missing and a
    // different transform.
    const auto* o = dynamic_cast<const TUnknownBlipTransform*>(other);
    return o && TBlipTransform::Equals(other) && Name == o->Name && Xml == o->Xml;
}

int32_t TUnknownBlipTransform::GetHashCode() const {
    // Hashes the same parts that Equals compares, which equal transforms need to get equal hashes.
    // A field added to one has to be added to the other.
    const int32_t h[] = {TBlipTransform::GetHashCode(), HashCoder::HashString(Name), HashCoder::HashString(Xml)};
    return HashCoder::CombineInt32Array(h);
}

int32_t TColorChangeBlipTransform::CompareTo(const TBlipTransform* other) const {
    if (int32_t c = TBlipTransform::CompareTo(other)) return c;
    const auto* o = dynamic_cast<const TColorChangeBlipTransform*>(other);
    if (!o) return 1;
    if (int32_t c = ColorFrom.CompareTo(o->ColorFrom)) return c;
    if (int32_t c = ColorTo.CompareTo(o->ColorTo)) return c;
    // With both colours equal, a transform that does not use alpha sorts before one that does.
    return Cmp(UseAlpha, o->UseAlpha);
}

bool TColorChangeBlipTransform::Equals(const TBlipTransform* other) const {
    const auto* o = dynamic_cast<const TColorChangeBlipTransform*>(other);
    return o && TBlipTransform::Equals(other) && ColorFrom == o->ColorFrom && ColorTo == o->ColorTo &&
           UseAlpha == o->UseAlpha;
}

int32_t TColorChangeBlipTransform::GetHashCode() const {
    const int32_t h[] = {TBlipTransform::GetHashCode(), ColorFrom.GetHashCode(), ColorTo.GetHashCode(),
                         HashCoder::HashBoolean(UseAlpha)};
    return HashCoder::CombineInt32Array(h);
}

int32_t TAlphaModFixBlipTransform::CompareTo(const TBlipTransform* other) const {
    if (int32_t c = TBlipTransform::CompareTo(other)) return c;
    const auto* o = dynamic_cast<const TAlphaModFixBlipTransform*>(other);
    if (!o) return 1;
    return CompareDouble(Amount, o->Amount);
}

bool TAlphaModFixBlipTransform::Equals(const TBlipTransform* other) const {
    const auto* o = dynamic_cast<const TAlphaModFixBlipTransform*>(other);
    // The amounts must be exactly equal; there is no tolerance for rounding.
    return o && TBlipTransform::Equals(other) && Amount == o->Amount;
}

int32_t TAlphaModFixBlipTransform::GetHashCode() const {
    const int32_t h[] = {TBlipTransform::GetHashCode(), HashCoder::HashDouble(Amount)};
    return HashCoder::CombineInt32Array(h);
}

// ---- transform lists ----

std::unique_ptr<TBlipTransformList> TBlipTransformList::Clone() const {
    auto list = std::make_unique<TBlipTransformList>();
    // Null entries are copied as null, so positions and count stay the same as in the source.
    for (const auto& t : FItems) list->FItems.push_back(t ? t->Clone() : nullptr);
    return list;
}

const TBlipTransform* TBlipTransformList::Get(int32_t index) const {
    // A negative index is refused as well as one at or past the end; without the check the cast to
    // size_t would turn it into a huge offset.
    if (index < 0 || index >= Count()) throw ERangeError();
    return FItems[size_t(index)].get();
}

// The order of the transforms counts: the same transforms listed differently are not equal.
bool TBlipTransformList::Equals(const TBlipTransformList* other) const {
    if (!other || other->FItems.size() != FItems.size()) return false;
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TBlipTransform* a = FItems[i].get();
        const TBlipTransform* b = other->FItems[i].get();
        // If either entry is null, the two match only when both are; otherwise they are compared
        // by content.
        if (!a || !b ? a != b : !a->Equals(b)) return false;
    }
    return true;
}

int32_t TBlipTransformList::GetHashCode() const {
    std::vector<int32_t> h;
    h.reserve(FItems.size());
    // A null entry still contributes a 0, so it takes part in the hash at its position.
    for (const auto& t : FItems) h.push_back(t ? t->GetHashCode() : 0);
    return HashCoder::CombineInt32Array(h);
}

// Static, so that either list may be null: a null list sorts before any other, even an empty one.
// A shorter list then comes before a longer one, and only lists of equal length are compared entry
// by entry.
int32_t TBlipTransformList::Compare(const TBlipTransformList* a, const TBlipTransformList* b) {
    if (!a || !b) return !a ? (!b ? 0 : -1) : 1;
    if (int32_t c = Cmp(a->Count(), b->Count())) return c;
    for (size_t i = 0; i < a->FItems.size(); ++i) {
        const TBlipTransform* x = a->FItems[i].get();
        const TBlipTransform* y = b->FItems[i].get();
        if (!x || !y) {
            // A null entry sorts before a set one; two nulls count as equal and the walk goes on.
            if (x != y) return x ? 1 : -1;
            continue;
        }
        if (int32_t c = x->CompareTo(y)) return c;
    }
    return 0;
}

// ---- pictures ----

TBlip::TBlip(int32_t compressionState, std::vector<uint8_t> data, std::u16string targetName, std::u16string contentType,
             std::vector<std::u16string> extensions, const TBlipPhotoLayer* photoLayer,
             const TBlipTransformList* transforms, int32_t storeIndex)
    : FCompressionState(compressionState), FData(std::move(data)), FTargetName(std::move(targetName)),
      FContentType(std::move(contentType)), FTransforms(transforms ? transforms->Clone() : nullptr),
      FPhotoLayer(photoLayer ? photoLayer->Clone() : nullptr), FStoreIndex(storeIndex),
      FExtensions(std::move(extensions)) {}

// Passes on everything the picture holds, including the photo layer, extensions and store index
// that comparison, equality and hashing ignore. The constructor clones the layer and transforms
// behind the raw pointers, so the copy shares neither with this picture.
IBlip TBlip::Clone() const {
    return MakeBlip(FCompressionState, FData, FTargetName, FContentType, FExtensions, FPhotoLayer.get(),
                    FTransforms.get(), FStoreIndex);
}

int32_t TBlip::CompareTo(const TBlip* o) const {
    // A picture sorts before a missing one, the reverse of the rule for transforms and transform
    // lists.
    if (!o) return -1;
    if (int32_t c = Cmp(FCompressionState, o->FCompressionState)) return c;
    // Pictures of different sizes are told apart by length, without reading their bytes.
    if (int32_t c = CompareBytes(FData, o->FData)) return c;
    if (int32_t c = CompareText(FTargetName, o->FTargetName)) return c;
    if (int32_t c = CompareText(FContentType, o->FContentType)) return c;
    return TBlipTransformList::Compare(FTransforms.get(), o->FTransforms.get());
}

bool TBlip::Equals(const TBlip* o) const {
    if (!o || FCompressionState != o->FCompressionState || FData != o->FData || FTargetName != o->FTargetName ||
        FContentType != o->FContentType)
        return false;
    // A picture without a list differs from one with an empty list, just as in Compare.
    if (!FTransforms || !o->FTransforms) return !FTransforms && !o->FTransforms;
    return FTransforms->Equals(o->FTransforms.get());
}

int32_t TBlip::GetHashCode() const {
    // Covers exactly the five parts that Equals compares. Two pictures differing only in store
    // index, extensions or photo layer are therefore equal and share a hash.
    return HashCoder::GetHash(FCompressionState, HashBytes(FData), FTargetName, FContentType,
                              FTransforms ? FTransforms->GetHashCode() : 0);
}

// The texts, bytes and extensions are taken by value and moved along, so a caller that moves them
// in avoids a copy. The layer and transforms are only read and stay with the caller.
IBlip MakeBlip(int32_t compressionState, std::vector<uint8_t> data, std::u16string targetName,
               std::u16string contentType, std::vector<std::u16string> extensions, const TBlipPhotoLayer* photoLayer,
               const TBlipTransformList* transforms, int32_t storeIndex) {
    return std::make_shared<TBlip>(compressionState, std::move(data), std::move(targetName), std::move(contentType),
                                   std::move(extensions), photoLayer, transforms, storeIndex);
}

// ---- fill modes ----

int32_t TBlipFillStretch::CompareTo(const TBlipFillMode* other) const {
    const auto* o = dynamic_cast<const TBlipFillStretch*>(other);
    // A null mode and a mode of another class both give -1.
    return o ? FillRect.CompareTo(o->FillRect) : -1;
}

bool TBlipFillStretch::ExactlyEquals(const TBlipFillMode* other) const {
    const auto* o = dynamic_cast<const TBlipFillStretch*>(other);
    return o && FillRect == o->FillRect;
}

int32_t TBlipFillTile::CompareTo(const TBlipFillMode* other) const {
    const auto* o = dynamic_cast<const TBlipFillTile*>(other);
    // TBlipFill::CompareTo relies on this -1 for null when only its own fill has a mode.
    if (!o) return -1;
    if (int32_t c = Cmp(Alignment, o->Alignment)) return c;
    if (int32_t c = Cmp(Flip, o->Flip)) return c;
    if (int32_t c = OffsetX.CompareTo(o->OffsetX)) return c;
    if (int32_t c = OffsetY.CompareTo(o->OffsetY)) return c;
    if (int32_t c = CompareDouble(ScaleX, o->ScaleX)) return c;
    return CompareDouble(ScaleY, o->ScaleY);
}

bool TBlipFillTile::ExactlyEquals(const TBlipFillMode* other) const {
    const auto* o = dynamic_cast<const TBlipFillTile*>(other);
    // Scales are compared exactly here, whereas the ordering goes through CompareDouble.
    return o && Alignment == o->Alignment && Flip == o->Flip && OffsetX == o->OffsetX && OffsetY == o->OffsetY &&
           ScaleX == o->ScaleX && ScaleY == o->ScaleY;
}

int32_t TBlipFillTile::GetHashCode() const {
    return HashCoder::GetHash(Alignment, Flip, OffsetX.Emu, OffsetY.Emu, ScaleX, ScaleY);
}

// ---- picture fills ----

TBlipFill::TBlipFill(int32_t dpi, bool rotateWithShape, const TBlip* blip, std::unique_ptr<TBlipFillMode> mode,
                     NullableTDrawingRelativeRect sourceRect)
    : TFillStyle(ftBlip), FDpi(dpi), FRotateWithShape(rotateWithShape), FBlip(blip ? blip->Clone() : nullptr),
      FSourceRect(sourceRect), FMode(std::move(mode)) {}

IFillStyle TBlipFill::CloneObject() const {
    // The mode has a single owner and must be cloned here, while the picture can go in as a plain
    // pointer because the constructor clones it.
    return MakeBlipFill(FDpi, FRotateWithShape, FBlip.get(), FMode ? FMode->Clone() : nullptr, FSourceRect);
}

// Keys in order of weight: resolution, rotation flag, picture, source rectangle, mode, and last
// the base fill's own comparison. Each later key counts only when all earlier ones tie.
int32_t TBlipFill::CompareTo(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TBlipFill*>(other);
    if (!o) return -1;
    if (int32_t c = Cmp(FDpi, o->FDpi)) return c;
    if (int32_t c = Cmp(FRotateWithShape, o->FRotateWithShape)) return c;
    if (!FBlip || !o->FBlip) {
        // At least one pointer is null here, so unequal pointers mean that just one fill has a
        // picture, and that one sorts first.
        if (FBlip != o->FBlip) return FBlip ? -1 : 1;
    } else if (int32_t c = FBlip->CompareTo(o->FBlip.get())) {
        return c;
    }
    // The rule is reversed for the source rectangle: a fill that has one sorts after a fill that
    // has none.
    if (FSourceRect.HasValue() != o->FSourceRect.HasValue()) return FSourceRect.HasValue() ? 1 : -1;
    if (FSourceRect.HasValue())
        if (int32_t c = FSourceRect.Value().CompareTo(o->FSourceRect.Value())) return c;
    if (FMode) {
        // The other mode may be null here; both stretch and tile answer that with -1, which
        // matches the 1 returned below for the opposite case.
        if (int32_t c = FMode->CompareTo(o->FMode.get())) return c;
    } else if (o->FMode) {
        return 1;
    }
    return TFillStyle::CompareTo(other);
}

bool TBlipFill::Equals(const TFillStyle* other) const {
    const auto* o = dynamic_cast<const TBlipFill*>(other);
    if (!o || !TFillStyle::Equals(other) || FDpi != o->FDpi || FRotateWithShape != o->FRotateWithShape ||
        !(FSourceRect == o->FSourceRect))
        return false;
    // Two missing pictures are equal and one missing is not; set pictures are compared by content,
    // so separate clones of one picture still match.
    if (!FBlip || !o->FBlip ? FBlip != o->FBlip : !FBlip->Equals(o->FBlip.get())) return false;
    return !FMode || !o->FMode ? !FMode && !o->FMode : FMode->Equals(o->FMode.get());
}

// A missing source rectangle hashes like a default one. Such fills may share a hash while Equals
// still tells them apart, which hashing allows.
int32_t TBlipFill::GetHashCode() const {
    // The picture and the mode by content, as equality compares them.
    return HashCoder::GetHash(TFillStyle::GetHashCode(), FDpi, FRotateWithShape, FBlip ? FBlip->GetHashCode() : 0,
                              FSourceRect.GetValueOrDefault().GetHashCode(), FMode ? FMode->GetHashCode() : 0);
}

// Takes over the mode but only copies the picture, so blip may be null or be released after the
// call.
std::shared_ptr<TBlipFill> MakeBlipFill(int32_t dpi, bool rotateWithShape, const TBlip* blip,
                                        std::unique_ptr<TBlipFillMode> mode, NullableTDrawingRelativeRect sourceRect) {
    return std::make_shared<TBlipFill>(dpi, rotateWithShape, blip, std::move(mode), sourceRect);
}

} // namespace tabulo

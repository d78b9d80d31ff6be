/*
 * Compares, hashes and copies drawing effects and the lists, properties and styles that hold them.
 * An effect's CompareTo mostly passes through Same, which settles identity and class, and then
 * runs its fields through TChain, where the first difference decides. Lists compare slot by slot
 * through those methods, properties compare their list and then their graph, and styles add two
 * XML texts. Cloning goes down the same levels, each calling the Clone of what it owns.
 */
#include "Source/XlsAdapter/Drawing/DrawingEffects.h"

#include "Source/Core/Foundation/Errors.h"

namespace tabulo {

namespace {

// The first non-zero of a chain of field comparisons.
class TChain {
public:
    TChain& I64(int64_t a, int64_t b) { return Put(CompareDouble(static_cast<double>(a), static_cast<double>(b))); }
    TChain& D(double a, double b) { return Put(CompareDouble(a, b)); }
    TChain& I(int32_t a, int32_t b) { return Put(a < b ? -1 : a > b ? 1 : 0); }
    TChain& B(bool a, bool b) { return I(a, b); }
    TChain& C(const TDrawingColor& a, const TDrawingColor& b) { return Put(a.CompareTo(b)); }
    int32_t Result() const { return FResult; }

private:
    TChain& Put(int32_t c) {
        // A later result is ignored once one is non-zero: equal radii and then grow false against
        // true give 0 and -1, so the chain ends at -1.
        if (FResult == 0) FResult = c;
        return *this;
    }
    int32_t FResult = 0;
};

// The other effect as this class: nullptr when it is of another class.
template <class T> const T* Same(const T* self, const TDrawingEffect* other, int32_t& result) {
    // Three outcomes: a non-null return means compare the fields; nullptr with 0 means the same
    // object; nullptr with -1 means null or another class. Callers must test the pointer first, as
    // the result is also 0 when the fields are still to be compared.
    result = 0;
    if (other == self) return nullptr;
    const T* o = dynamic_cast<const T*>(other);
    if (!o) result = -1;
    return o;
}

} // namespace

int32_t TBlurEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    return o ? TChain().I64(Radius, o->Radius).B(Grow, o->Grow).Result() : r;
}
// Uses the same fields as CompareTo, so equal effects get equal hashes. A field added to one must
// be added to the other; the same holds for the effects below.
int32_t TBlurEffect::GetHashCode() const { return HashCoder::GetHash(Radius, Grow); }

int32_t TFillOverlayEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    if (!o) return r;
    // A set fill sorts before an absent one: the fill's own CompareTo gives -1 for null, and the
    // opposite case gives 1 below. Blend is reached when both fills are absent or equal.
    if (Fill) {
        if (int32_t c = Fill->CompareTo(o->Fill.get())) return c;
    } else if (o->Fill) {
        return 1;
    }
    return TChain().I(Blend, o->Blend).Result();
}
int32_t TFillOverlayEffect::GetHashCode() const { return HashCoder::GetHash(Fill ? Fill->GetHashCode() : 0, Blend); }

int32_t TGlowEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    return o ? TChain().C(Color, o->Color).I64(Radius, o->Radius).Result() : r;
}
int32_t TGlowEffect::GetHashCode() const { return HashCoder::GetHash(Color, Radius); }

int32_t TInnerShadowEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    return o ? TChain()
                   .C(Color, o->Color)
                   .I64(BlurRadius, o->BlurRadius)
                   .I64(Distance, o->Distance)
                   .D(Direction, o->Direction)
                   .Result()
             : r;
}
int32_t TInnerShadowEffect::GetHashCode() const { return HashCoder::GetHash(Color, BlurRadius, Distance, Direction); }

// The order of the calls is the sort order: two shadows that differ in both ScaleX and Alignment
// are ordered by ScaleX.
int32_t TOuterShadowEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    return o ? TChain()
                   .C(Color, o->Color)
                   .I64(BlurRadius, o->BlurRadius)
                   .I64(Distance, o->Distance)
                   .D(Direction, o->Direction)
                   .D(ScaleX, o->ScaleX)
                   .D(ScaleY, o->ScaleY)
                   .D(SkewX, o->SkewX)
                   .D(SkewY, o->SkewY)
                   .I(Alignment, o->Alignment)
                   .B(RotateWithShape, o->RotateWithShape)
                   .Result()
             : r;
}
int32_t TOuterShadowEffect::GetHashCode() const {
    return HashCoder::GetHash(Color, BlurRadius, Distance, Direction, ScaleX, ScaleY, SkewX, SkewY, Alignment,
                              RotateWithShape);
}

int32_t TPresetShadowEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    return o ? TChain()
                   .C(Color, o->Color)
                   .I(Preset, o->Preset)
                   .I64(Distance, o->Distance)
                   .D(Direction, o->Direction)
                   .Result()
             : r;
}
int32_t TPresetShadowEffect::GetHashCode() const { return HashCoder::GetHash(Color, Preset, Distance, Direction); }

int32_t TReflectionEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    return o ? TChain()
                   .I64(BlurRadius, o->BlurRadius)
                   .D(StartAlpha, o->StartAlpha)
                   .D(StartPosition, o->StartPosition)
                   .D(EndAlpha, o->EndAlpha)
                   .D(EndPosition, o->EndPosition)
                   .I64(Distance, o->Distance)
                   .D(Direction, o->Direction)
                   .D(FadeDirection, o->FadeDirection)
                   .D(ScaleX, o->ScaleX)
                   .D(ScaleY, o->ScaleY)
                   .D(SkewX, o->SkewX)
                   .D(SkewY, o->SkewY)
                   .I(Alignment, o->Alignment)
                   .B(RotateWithShape, o->RotateWithShape)
                   .Result()
             : r;
}
int32_t TReflectionEffect::GetHashCode() const {
    return HashCoder::GetHash(BlurRadius, StartAlpha, StartPosition, EndAlpha, EndPosition, Distance, Direction,
                              FadeDirection, ScaleX, ScaleY, SkewX, SkewY, Alignment, RotateWithShape);
}

int32_t TSoftEdgesEffect::CompareTo(const TDrawingEffect* other) const {
    int32_t r;
    const auto* o = Same(this, other, r);
    return o ? TChain().I64(Radius, o->Radius).Result() : r;
}

int32_t TEffectContainer::CompareTo(const TDrawingEffect* other) const {
    if (other == this) return 0;
    const auto* o = dynamic_cast<const TEffectContainer*>(other);
    if (!o) return 1;
    // An empty text sorts before a filled one, and two empty texts are equal; past this line both
    // hold text.
    if (Xml.empty() || o->Xml.empty()) return Xml.empty() ? (o->Xml.empty() ? 0 : -1) : 1;
    // Compares the raw text, so graphs that differ only in white space are different. compare may
    // return any number, hence the reduction to a sign.
    const int c = Xml.compare(o->Xml);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- lists and properties ----

std::unique_ptr<TEffectList> TEffectList::Clone() const {
    auto list = std::make_unique<TEffectList>();
    for (size_t i = 0; i < Slots.size(); ++i)
        if (Slots[i]) list->Slots[i] = Slots[i]->Clone();
    return list;
}

int32_t TEffectList::CompareTo(const TEffectList* other) const {
    if (other == this) return 0;
    if (!other) return -1;
    // The first slot that differs decides. A list with only a blur against one with only a glow
    // stops at slot 0: the blur meets null and gives -1; seen from the other side, the empty slot
    // meets a blur and gives 1.
    for (size_t i = 0; i < Slots.size(); ++i) {
        if (!Slots[i]) {
            if (other->Slots[i]) return 1;
            continue;
        }
        if (int32_t c = Slots[i]->CompareTo(other->Slots[i].get())) return c;
    }
    return 0;
}

int32_t TEffectList::GetHashCode() const {
    std::array<int32_t, SlotCount> h{};
    for (size_t i = 0; i < Slots.size(); ++i) h[i] = Slots[i] ? Slots[i]->GetHashCode() : 0;
    return HashCoder::CombineInt32Array(h);
}

bool TEffectList::IsEmpty() const {
    for (const auto& s : Slots)
        if (s) return false;
    return true;
}

IEffectProperties MakeEffectProperties() { return std::make_shared<TEffectProperties>(); }

std::shared_ptr<TEffectProperties> TEffectProperties::Clone() const {
    auto p = MakeEffectProperties();
    if (FEffectList) p->FEffectList = FEffectList->Clone();
    // CloneContainer rather than Clone, because this member needs the exact class and Clone
    // returns a pointer to the base.
    if (FEffectContainer) p->FEffectContainer = FEffectContainer->CloneContainer();
    return p;
}

int32_t TEffectProperties::CompareTo(const TEffectProperties* other) const {
    if (other == this) return 0;
    if (!other) return -1;
    // A list on one side and a graph on the other is decided here: the side with the list gets -1,
    // the side with the graph 1.
    if (!FEffectList) {
        if (other->FEffectList) return 1;
    } else if (int32_t c = FEffectList->CompareTo(other->FEffectList.get())) {
        return c;
    }
    if (!FEffectContainer) return other->FEffectContainer ? 1 : 0;
    return FEffectContainer->CompareTo(other->FEffectContainer.get());
}

bool TEffectProperties::Equals(const TEffectProperties* other) const {
    if (other == this) return true;
    if (!other) return false;
    // With a null on either side the answer is whether both are null, so a is dereferenced only
    // when both are set.
    auto same = [](const auto* a, const auto* b) { return !a || !b ? !a && !b : a->Equals(b); };
    return same(FEffectList.get(), other->FEffectList.get()) &&
           same(static_cast<const TDrawingEffect*>(FEffectContainer.get()),
                static_cast<const TDrawingEffect*>(other->FEffectContainer.get()));
}

int32_t TEffectProperties::GetHashCode() const {
    return HashCoder::GetHash(FEffectList ? FEffectList->GetHashCode() : 0,
                              FEffectContainer ? FEffectContainer->GetHashCode() : 0);
}

void TEffectProperties::SetEffectList(std::unique_ptr<TEffectList> list) {
    // A null list is allowed and leaves neither list nor graph, because the graph is dropped in
    // either case.
    FEffectList = std::move(list);
    FEffectContainer.reset();
}

void TEffectProperties::SetEffectContainer(std::unique_ptr<TEffectContainer> container) {
    FEffectContainer = std::move(container);
    FEffectList.reset();
}

std::unique_ptr<TEffectStyle> TEffectStyle::Clone() const {
    auto s = std::make_unique<TEffectStyle>();
    // EffectProperties is a shared pointer, so plain assignment would let both styles edit one
    // object.
    if (EffectProperties) s->EffectProperties = EffectProperties->Clone();
    s->Scene3DXml = Scene3DXml;
    s->Shape3DXml = Shape3DXml;
    return s;
}

TEffectProperties& TEffectStyle::EnsureEffectProperties() {
    // Creates the object once; later calls return the same one. The new object is empty, yet a
    // style that has it is not equal to a style whose pointer is null.
    if (!EffectProperties) EffectProperties = MakeEffectProperties();
    return *EffectProperties;
}

bool TEffectStyle::Equals(const TEffectStyle* other) const {
    if (!other) return false;
    const bool props = !EffectProperties || !other->EffectProperties
                           ? !EffectProperties && !other->EffectProperties
                           : EffectProperties->Equals(other->EffectProperties.get());
    return props && Scene3DXml == other->Scene3DXml && Shape3DXml == other->Shape3DXml;
}

int32_t TEffectStyle::GetHashCode() const {
    return HashCoder::GetHash(EffectProperties ? EffectProperties->GetHashCode() : 0, Scene3DXml, Shape3DXml);
}

std::unique_ptr<TEffectStyleList> TEffectStyleList::Clone() const {
    auto list = std::make_unique<TEffectStyleList>();
    // Each stored pointer is dereferenced, so the list must not hold a null style.
    for (const auto& s : FItems) list->FItems.push_back(s->Clone());
    return list;
}

TEffectStyle& TEffectStyleList::Add(std::unique_ptr<TEffectStyle> style) {
    // The vector holds pointers, so the returned reference stays valid when later additions make
    // the vector grow. It ends with Clear or with the list. The style must not be null.
    FItems.push_back(std::move(style));
    return *FItems.back();
}

const TEffectStyle& TEffectStyleList::Get(int32_t index) const {
    // Valid indexes run from 0 to Count() - 1: with three styles 3 raises, and an empty list
    // raises for every index.
    if (index < 0 || index >= Count()) RaiseIndexOutOfBounds();
    return *FItems[static_cast<size_t>(index)];
}

} // namespace tabulo

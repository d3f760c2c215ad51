/*
 * Checks run-time type information from declaration to use. Macros describe the enumeration, set,
 * event and record types, and the Publish functions of two test classes list properties and a
 * method. The tests then reach all this by name: they compare the descriptions, read and write
 * properties of a live object, and call handlers whose arguments travel in slots. Data goes both
 * ways through those slots, so var parameters are checked in the caller's variables afterwards.
 */
#include "rtl/TypInfo.h"
#include "rtl/ClassesPersistent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vx {

enum TTiAlign { taNone, taTop, taBottom };
// The names follow the order of the enumerators, since an ordinal picks its name: 2 gives
// "taBottom".
VX_ENUM_TYPE(TTiAlign, "taNone", "taTop", "taBottom")
using TTiAligns = TSet<TTiAlign>;
VX_SET_TYPE(TTiAligns, TTiAlign)
VX_EVENT_TYPE(TTiKeyEvent, void(TObject* Sender, int32_t Key, bool& Handled))

namespace {

// Publishes two properties of its own so that the tests can tell inherited properties from those
// of TTiThing.
class TTiBase : public TPersistent {
    VX_CLASS(TTiBase, TPersistent)
public:
    static void Publish(TPublisher& p)
    {
        // The declared default repeats the field's initial value. IsDefaultPropValue compares
        // against the declaration, so a fresh object counts as being at default while both say 3.
        p.Property("Zeta", &TTiBase::Zeta).Default(3);
        p.Property("Align", &TTiBase::Align).Default(taTop);
    }
    int32_t Zeta = 3;
    TTiAlign Align = taTop;
};

// Publishes one property for each variation the tests need: a set, a renamed string type,
// accessors with a stored rule, a second name for an inherited field, a read-only value, a colour
// without a default and an event.
class TTiThing : public TTiBase {
    VX_CLASS(TTiThing, TTiBase)
public:
    static void Publish(TPublisher& p)
    {
        // The default is given as the set's bits, not as a set object, and matches the initial
        // value of the field.
        p.Property("Anchors", &TTiThing::Anchors).Default(TTiAligns{taNone}.Bits());
        p.Property("FileName", &TTiThing::FileName).Type("TFileName");
        // Whether Caption is stored is asked of the object through CaptionStored, so the answer
        // changes with the caption.
        p.Property("Caption", &TTiThing::GetCaption, &TTiThing::SetCaption).Stored(&TTiThing::CaptionStored);
        // A second property on the field behind Zeta. It is never stored, whatever value the field
        // holds.
        p.Property("Hidden", &TTiThing::Zeta).Stored(false);
        // A null setter makes the property read-only, which shows as HasSetter being false.
        p.Property("Count", &TTiThing::GetCount, nullptr);
        p.Property("Color", &TTiThing::Color).Type("TColor");
        p.Property("OnKey", &TTiThing::OnKey);
        p.Method<&TTiThing::KeyHandler>("KeyHandler");
    }

    std::string GetCaption() const { return caption_; }
    void SetCaption(const std::string& value) { caption_ = value; }
    bool CaptionStored() const { return caption_ != "default"; }
    int32_t GetCount() const { return 42; }
    // Assigns handled in either case: 13 gives true, any other key false.
    void KeyHandler(TObject*, int32_t key, bool& handled) { handled = key == 13; }

    TTiAligns Anchors{taNone};
    std::string FileName;
    TColor Color = clBlack;
    TTiKeyEvent OnKey;

private:
    std::string caption_;
};

TEST(TypInfo, EnumerationsAndSetsByName)
{
    const TTypeInfo* align = TypeInfoFor<TTiAlign>();
    EXPECT_EQ(align->Kind, tkEnumeration);
    EXPECT_EQ(align->Name, "TTiAlign");
    EXPECT_EQ(GetEnumName(align, 2), "taBottom");
    // Names are found without regard to case, and an unknown name gives -1 instead of raising.
    EXPECT_EQ(GetEnumValue(align, "TATOP"), 1);
    EXPECT_EQ(GetEnumValue(align, "taLeft"), -1);
    EXPECT_EQ(GetEnumValue(TypeInfoBoolean(), "true"), 1);

    const TTypeInfo* aligns = TypeInfoFor<TTiAligns>();
    EXPECT_EQ(aligns->Kind, tkSet);
    EXPECT_EQ(aligns->CompType, align);
    // The last argument asks for the brackets; without it an empty set becomes an empty string.
    EXPECT_EQ(SetToString(aligns, TTiAligns{taNone, taBottom}.Bits(), true), "[taNone,taBottom]");
    EXPECT_EQ(SetToString(aligns, 0), "");
    // Spaces around the brackets' contents and the comma are skipped. An unknown element raises,
    // unlike GetEnumValue with its -1.
    EXPECT_EQ(StringToSet(aligns, "[ taTop , taBottom ]"), TTiAligns({taTop, taBottom}).Bits());
    EXPECT_THROW(StringToSet(aligns, "[taLeft]"), EPropertyConvertError);
    // A set is as wide as its elements need: a byte, a word or 32 bits.
    EXPECT_EQ(aligns->OrdType, otUByte);
    // The counts sit on both sides of each step: 8 elements still fit a byte and 9 need a word, 16
    // fit the word and 17 need 32 bits.
    struct SizeCase {
        int elements;
        TOrdType size;
    } sizes[] = {{8, otUByte}, {9, otUWord}, {16, otUWord}, {17, otULong}, {32, otULong}};
    for (const SizeCase& c : sizes) {
        // The element type is built by hand, because just its highest ordinal matters here.
        // Registering takes over ownership and returns the pointer the set type is made from.
        auto element = std::make_unique<TTypeInfo>();
        element->Kind = tkEnumeration;
        element->Name = "TTiElements" + std::to_string(c.elements);
        // Ordinals start at 0, so 9 elements end at 8.
        element->MaxValue = c.elements - 1;
        const TTypeInfo* set = MakeSetTypeInfo("TTiElementSet", RegisterTypeInfo(std::move(element)));
        EXPECT_EQ(set->OrdType, c.size) << c.elements;
    }

    TTiThing t;
    // Property names ignore case too: "align" reaches Align.
    SetEnumProp(&t, "align", "taBottom");
    EXPECT_EQ(t.Align, taBottom);
    SetSetProp(&t, "Anchors", "[taTop]");
    EXPECT_EQ(GetSetProp(&t, "Anchors", true), "[taTop]");
    SetStrProp(&t, "Caption", "Hi");
    EXPECT_EQ(GetStrProp(&t, "CAPTION"), "Hi");
    SetOrdProp(&t, "Color", clRed);
    EXPECT_EQ(GetOrdProp(&t, "Color"), clRed);
    // Caught by hand because the message is checked as well; FAIL ends the test if nothing was
    // raised.
    try {
        GetOrdProp(&t, "Missing");
        FAIL();
    } catch (const EPropertyError& e) {
        EXPECT_EQ(e.Message(), "Property Missing does not exist");
    }
}

TEST(TypInfo, PropertyDataInDeclarationOrderWithDefaultsAndStoredRules)
{
    std::vector<std::string> names;
    // The list starts with the inherited properties, then gives the class's own in the order of
    // its Publish calls.
    for (const TPropInfo* p : GetPropList(TTiThing::StaticClass()))
        names.push_back(p->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Align", "Anchors", "FileName", "Caption", "Hidden", "Count",
                                               "Color", "OnKey"}));
    // With true the list is sorted by name, which moves Zeta from first to last.
    EXPECT_EQ(GetPropList(TTiThing::StaticClass(), true).front()->Name, "Align");
    EXPECT_EQ(GetPropList(TTiThing::StaticClass(), true).back()->Name, "Zeta");

    const TPropInfo* zeta = GetPropInfo(TTiThing::StaticClass(), "Zeta");
    // A property looked up through the derived class still names the class that published it as
    // its owner.
    EXPECT_EQ(zeta->Owner, TTiBase::StaticClass());
    EXPECT_EQ(zeta->Default, 3);
    EXPECT_FALSE(GetPropInfo(TTiThing::StaticClass(), "Color")->Default.has_value()); // none is not 0
    const TPropInfo* count = GetPropInfo(TTiThing::StaticClass(), "Count");
    EXPECT_TRUE(count->HasGetter);
    EXPECT_FALSE(count->HasSetter);

    TTiThing t;
    EXPECT_TRUE(IsDefaultPropValue(&t, zeta));
    t.Zeta = 0;
    EXPECT_FALSE(IsDefaultPropValue(&t, zeta));
    EXPECT_FALSE(IsDefaultPropValue(&t, GetPropInfo(&t, "Color"))); // no default: never at default
    const TPropInfo* caption = GetPropInfo(&t, "Caption");
    // CaptionStored answers false for exactly this text.
    t.SetCaption("default");
    EXPECT_FALSE(IsStoredProp(&t, caption));
    t.SetCaption("other");
    EXPECT_TRUE(IsStoredProp(&t, caption));
    EXPECT_FALSE(IsStoredProp(&t, GetPropInfo(&t, "Hidden")));
}

TEST(TypInfo, NamedTypesKeepTheirIdentity)
{
    // A type named with Type is a description of its own: it shares the kind of the plain string
    // type but not its address, so types can be told apart by pointer.
    const TTypeInfo* fileName = GetPropInfo(TTiThing::StaticClass(), "FileName")->PropType;
    EXPECT_EQ(fileName->Name, "TFileName");
    EXPECT_NE(fileName, TypeInfoString());
    EXPECT_EQ(fileName->Kind, TypeInfoString()->Kind);
    const TTypeInfo* color = GetPropInfo(TTiThing::StaticClass(), "Color")->PropType;
    EXPECT_EQ(color, FindTypeInfo("TColor"));
    EXPECT_NE(color, TypeInfoInteger());
    for (const char* name : {"TColor32", "TComponentName", "TDateTime"})
        EXPECT_NE(FindTypeInfo(name), nullptr) << name;
    EXPECT_NE(FindTypeInfo("TDateTime"), FindTypeInfo("Double"));
    EXPECT_EQ(TTiThing::StaticClass()->TypeInfo()->Kind, tkClass);
    EXPECT_EQ(FindTypeInfo("TTiThing"), TTiThing::StaticClass()->TypeInfo());
}

TEST(TypInfo, ColourNamesAndTheSystemScheme)
{
    EXPECT_EQ(ColorIdentMap().size(), 52u);
    std::string ident;
    EXPECT_TRUE(ColorToIdent(clSilver, ident));
    EXPECT_EQ(ident, "clSilver"); // not clLtGray
    int32_t value = 0;
    // The lookup ignores case. The alias clLtGray is not in the map, so it fails in this direction
    // as well.
    EXPECT_TRUE(IdentToColor("CLBTNFACE", value));
    EXPECT_EQ(value, clBtnFace);
    EXPECT_FALSE(IdentToColor("clLtGray", value));
    // System colours are translated to the scheme's actual colour, while a plain colour such as
    // clRed passes through unchanged.
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
    EXPECT_EQ(ColorToRGB(clHighlight), 0xFF9933); // $3399FF as red, green, blue
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(FindIdentMap(FindTypeInfo("TColor"))->size(), 52u);
}

TEST(TypInfo, EventTypesDescribeTheirParameters)
{
    const TTypeInfo* key = TypeInfoFor<TTiKeyEvent>();
    EXPECT_EQ(key->Kind, tkMethod);
    EXPECT_EQ(key->Name, "TTiKeyEvent");
    EXPECT_EQ(key->MethodKind, mkProcedure);
    ASSERT_EQ(key->Params.size(), 3u);
    EXPECT_EQ(key->Params[0].Name, "Sender");
    EXPECT_EQ(key->Params[0].TypeName, "TObject");
    EXPECT_EQ(key->Params[1].Name, "Key");
    // The C++ types appear under their registered names: int32_t as Integer, bool as Boolean. A
    // value parameter has no flags, a non-const reference has pfVar.
    EXPECT_EQ(key->Params[1].TypeName, "Integer");
    EXPECT_EQ(key->Params[1].Flags, 0);
    EXPECT_EQ(key->Params[2].Name, "Handled");
    EXPECT_EQ(key->Params[2].TypeName, "Boolean");
    EXPECT_EQ(key->Params[2].Flags, pfVar);
    EXPECT_EQ(TypeInfoFor<TNotifyEvent>()->Params.at(0).Name, "Sender");
}

TEST(TypInfo, GenericHandlersAndPublishedMethods)
{
    TTiThing t;
    std::vector<int64_t> seen;
    // Records what arrives: 1 if the data pointer is the object, 1 if the sender is, then the key.
    // Setting slot 2 must reach the caller's handled variable.
    auto code = NewGenericMethodCode([&](TObject* data, TMethodArgs& args) {
        seen.push_back(data == &t);
        seen.push_back(args.Params.at(0).AsObject() == &t);
        seen.push_back(args.Params.at(1).AsInteger());
        args.Params.at(2).SetBoolean(true);
    });
    SetMethodProp(&t, "OnKey", TMethod{code.get(), &t});
    bool handled = false;
    t.OnKey(&t, 27, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 1, 27}));

    // A published method found by name, called through the event type's slot call.
    const TMethodCode* found = t.MethodAddress("keyhandler");
    // Stops the test on null, since the pointer is used as a method's code below.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(t.MethodName(found), "KeyHandler");
    TMethod method{found, &t};
    // Looking the method up by name and binding it directly must give the same code and data, or
    // handlers could not be compared.
    EXPECT_EQ(method, MakeMethod<&TTiThing::KeyHandler>(&t));
    TMethodArgs args;
    // The slots must exist before they are filled, one per parameter of the event. Handled starts
    // false and the key is 13, so a true afterwards proves that KeyHandler ran and its result was
    // written back.
    args.Params.resize(3);
    args.Params[0].SetObject(&t);
    args.Params[1].SetInteger(13);
    args.Params[2].SetBoolean(false);
    TypeInfoFor<TTiKeyEvent>()->CallWithSlots(method, args);
    EXPECT_TRUE(args.Params[2].AsBoolean());
    EXPECT_EQ(t.MethodAddress("Nothing"), nullptr);
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Slots past the inline part keep the values before them; dropped slots come back empty, inline or not.
TEST(TypInfo, MethodSlotsKeepTheirValuesAcrossTheInlinePart)
{
    TMethodSlots slots;
    slots.resize(3);
    slots[0].SetString("a");
    slots[1].SetInteger(7);
    // Growing past the inline part must carry over slots 0 and 1; the added ones start empty.
    slots.resize(TMethodSlots::InlineCount + 2);
    EXPECT_EQ(slots[0].AsString(), "a");
    EXPECT_EQ(slots[1].AsInteger(), 7);
    for (size_t i = 2; i < slots.size(); ++i)
        EXPECT_TRUE(slots[i].IsEmpty()) << i;
    // Puts a value beyond the inline part, drops it by shrinking to 2 and grows again: the old "z"
    // must not reappear.
    slots[TMethodSlots::InlineCount + 1].SetString("z");
    slots.resize(2);
    slots.resize(TMethodSlots::InlineCount + 2);
    EXPECT_EQ(slots[0].AsString(), "a");
    EXPECT_TRUE(slots[TMethodSlots::InlineCount + 1].IsEmpty());
    slots.resize(0);
    slots.resize(4);
    for (const TValue& v : slots)
        EXPECT_TRUE(v.IsEmpty());
    // With four slots the valid indexes are 0 to 3, and at() checks them.
    EXPECT_THROW(slots.at(4), std::out_of_range);
    slots = {TValue::From(1), TValue::From(std::string("b"))};
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots.at(1).AsString(), "b");
    EXPECT_TRUE(slots[2].IsEmpty());

    // An event of more parameters than the inline part, its last one var, through a generic handler.
    auto code = NewGenericMethodCode([](TObject*, TMethodArgs& args) {
        // Adds all parameters but the last, 1 + 2 + ... + 9 = 45, and returns the sum through slot
        // 9, the tenth parameter.
        int64_t sum = 0;
        for (size_t i = 0; i + 1 < args.Params.size(); ++i)
            sum += args.Params[i].AsInteger();
        args.Params.at(9).SetInteger(sum);
    });
    TEventOf<void(int, int, int, int, int, int, int, int, int, int&)> wide = TMethod{code.get(), nullptr};
    int total = 0;
    wide(1, 2, 3, 4, 5, 6, 7, 8, 9, total);
    EXPECT_EQ(total, 45);
}

// Two 32-bit fields, which gives the size of 8 checked below.
struct TTiSpan {
    int32_t First = 0;
    int32_t Last = 0;
};
VX_RECORD_TYPE(TTiSpan)
VX_EVENT_TYPE(TTiSpanEvent, void(TObject* Sender, const TTiSpan& span, TTiSpan& widened))

struct TTiSpanHandler : TObject {
    void Widen(TObject*, const TTiSpan& span, TTiSpan& widened) { widened = {span.First - 1, span.Last + 1}; }
};

TEST(TypInfo, RecordsPassThroughSlotsByReference)
{
    const TTypeInfo* type = TypeInfoFor<TTiSpanEvent>();
    ASSERT_EQ(type->Params.size(), 3u);
    EXPECT_EQ(type->Params[1].TypeName, "TTiSpan");
    EXPECT_EQ(type->Params[1].Flags, pfConst);
    EXPECT_EQ(type->Params[2].Flags, pfVar);
    EXPECT_EQ(TypeInfoFor<TTiSpan>()->Kind, tkRecord);
    EXPECT_EQ(TypeInfoFor<TTiSpan>()->Size, 8);

    // A generic handler reads and writes the caller's records through their slots.
    auto code = NewGenericMethodCode([](TObject*, TMethodArgs& args) {
        // The span is copied out of its slot, while the var record is written through the pointer
        // in its slot. {1, 2} thus becomes {10, 20} in the caller's variable.
        const auto span = args.Params.at(1).To<TTiSpan>();
        *static_cast<TTiSpan*>(args.Params.at(2).AsPointer()) = {span.First * 10, span.Last * 10};
    });
    TTiSpanEvent generic = TMethod{code.get(), nullptr};
    TTiSpan widened;
    generic(nullptr, TTiSpan{1, 2}, widened);
    EXPECT_EQ(widened.First, 10);
    EXPECT_EQ(widened.Last, 20);

    // A typed handler called through slots writes its var record back into the caller's.
    TTiSpanHandler handler;
    const TMethod method = MakeMethod<&TTiSpanHandler::Widen>(&handler);
    TTiSpan source{5, 6};
    TTiSpan result;
    TMethodArgs args;
    // The empty slot stands for the sender, which Widen ignores. The slot for result refers to the
    // local variable, which must therefore live until the call is over; {5, 6} widens to {4, 7}
    // there.
    args.Params = {TValue(), TValue::From(source), TValue::From(result)};
    method.Code->CallSlots(*method.Code, method.Data, args);
    EXPECT_EQ(result.First, 4);
    EXPECT_EQ(result.Last, 7);
}

} // namespace
} // namespace vx

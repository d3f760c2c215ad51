// The property-editor registry, its lookup rule, the grid's own editors by type kind and the categories, all
// without a toolkit.
#include "forms/Controls.h"
#include "forms/PropertyEditors.h"
#include "forms/headless/PropertyKinds.h"

#include "rtl/Classes.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Classes standing for the program's: only their names and ancestry matter to the registry.
class TStandIns {
public:
    TStandIns()
    {
        static const std::pair<const char*, const char*> tree[] = {
            {"TGLCoordinates3", "TPersistent"},
            {"TGLCoordinates3Sub", "TGLCoordinates3"},
            {"TGLColor", "TPersistent"},
            {"TGLMaterial", "TPersistent"},
            {"TGLTexture", "TPersistent"},
            {"TGLFaceProperties", "TPersistent"},
            {"TGLTextureImage", "TPersistent"},
            {"TGLLibMaterial", "TCollectionItem"},
            {"TGLTexCombineShader", "TComponent"},
            {"TSpriteAnimation", "TCollectionItem"},
            {"TProgramSettings", "TPersistent"},
            {"TXCollection", "TPersistent"},
            {"TGLLibMaterials", "TCollection"},
            {"TGLCadenceAbleComponent", "TComponent"},
            {"TGLCadencer", "TGLCadenceAbleComponent"},
            {"TGLBaseSceneObject", "TGLCadenceAbleComponent"},
            {"TGLCube", "TGLBaseSceneObject"},
            {"TGLXActor", "TGLBaseSceneObject"},
            {"TGLXFreeForm", "TGLBaseSceneObject"},
            {"TGLAnimationControler", "TComponent"},
            {"TProjectTimeEvents", "TCollection"},
            {"TxFile", "TCollectionItem"},
            {"TCScriptEngine", "TComponent"},
            {"TGLMovement", "TPersistent"},
            {"TxTextToSpeechEngine", "TComponent"},
            {"TMidiMakeEngine", "TComponent"},
            {"TGLAnimatedSprite", "TGLBaseSceneObject"},
            {"TTESceneLoadFromLibrary", "TCollectionItem"},
            {"TTERunScript", "TCollectionItem"},
            {"TTETimeEventWithTimeEvent", "TCollectionItem"},
            {"TTEGLObjectMaterialLinkToMaterialLibrary", "TCollectionItem"},
            {"TAVIRecorder", "TComponent"},
            {"TGLAviPlayerPlane", "TGLBaseSceneObject"},
            {"TGLGuiLayout", "TComponent"},
            {"TGLBaseComponent", "TGLBaseSceneObject"},
            {"TGLGuiComponentList", "TCollection"},
            {"TBaseFilesLibrary", "TComponent"},
            {"TFilesLibrary", "TBaseFilesLibrary"},
            {"TGLSoundFile", "TPersistent"},
            {"TGLSoundSample", "TCollectionItem"},
            {"TGLBaseSoundSource", "TCollectionItem"},
            {"TTESoundEnginePlaySoundFSLib", "TCollectionItem"},
            {"TTEGLObject", "TCollectionItem"},
            {"TTEGLMainCameraSetTargetObject", "TCollectionItem"},
            {"TTEGLObjectPointToObject", "TCollectionItem"},
            {"TTEOBJThorFXEffectAddManager", "TCollectionItem"},
            {"TTEOBJFireFXEffectAddManager", "TCollectionItem"},
            {"TGLSkyBox", "TGLBaseSceneObject"},
            {"TGLTree", "TGLBaseSceneObject"},
            {"TGLXHeightTileFileHDS", "TComponent"},
        };
        // These four must be in the map before the loop runs, because every chain in the table
        // ends in one of them.
        known_["TPersistent"] = TPersistent::StaticClass();
        known_["TComponent"] = TComponent::StaticClass();
        known_["TCollection"] = TCollection::StaticClass();
        known_["TCollectionItem"] = TCollectionItem::StaticClass();
        for (auto [name, parent] : tree) {
            // The class info lives on the heap behind a unique_ptr, so the raw pointers kept in
            // known_ stay valid when own_ grows.
            own_.push_back(std::make_unique<TClassInfo>(name, Class(parent)));
            known_[name] = own_.back().get();
        }
    }
    // An empty name gives nullptr, which the registry takes as "any class". An unknown name also
    // gives nullptr, but first records a test failure, since the expectation does not stop the
    // test and a misspelt class would otherwise pass as "any class".
    TClass Class(const std::string& name)
    {
        if (name.empty())
            return nullptr;
        auto it = known_.find(name);
        EXPECT_NE(it, known_.end()) << name;
        return it != known_.end() ? it->second : nullptr;
    }
    // Resolves a table name to type information. The two plain types come first, then names that
    // are no known class, such as TFileName, TComponentName or TColor, go to the runtime's type
    // registry. Testing known_ before calling Class() keeps those names from being reported as
    // unknown classes.
    const TTypeInfo* Type(const std::string& name)
    {
        if (name == "string")
            return TypeInfoString();
        if (name == "Integer")
            return TypeInfoInteger();
        if (known_.count(name) == 0)
            return FindTypeInfo(name);
        return Class(name)->TypeInfo();
    }
    // An editor class standing for the program's editor of record n.
    TClass Editor(const std::string& name)
    {
        // One name yields one class, however often it is asked for. The fixture relies on this: it
        // asks for the editor of a record once when registering and again when identifying the
        // result, and compares the two by pointer.
        auto it = known_.find(name);
        if (it != known_.end())
            return it->second;
        own_.push_back(std::make_unique<TClassInfo>(name, TELPropEditor::StaticClass()));
        return known_[name] = own_.back().get();
    }

private:
    std::vector<std::unique_ptr<TClassInfo>> own_;
    std::map<std::string, TClass> known_;
};

// One registration as text. An empty Class means any class and an empty Name means any property;
// Type is filled in every row. Editor is only a base name, to which the fixture adds the record
// number.
struct TRecordRow {
    const char* Type;
    const char* Class;
    const char* Name;
    const char* Editor;
};

// The program's 66 registrations, in order.
const TRecordRow kRecords[] = {
    {"TGLColor", "", "", "TsGLColorProperty"},
    {"TGLCoordinates3", "", "", "TsGLCoordinatesProperty"},
    {"TGLCoordinates3", "", "Scale", "TsGLScaleProperty"},
    {"TGLCoordinates3", "", "Position", "TsGLPositionProperty"},
    {"TGLMaterial", "", "", "TsGLMaterialProperty"},
    {"TGLTexture", "", "", "TsGLTextureProperty"},
    {"TGLFaceProperties", "", "", "TsGLFacePropertiesProperty"},
    {"TGLTextureImage", "TGLTexture", "", "TsGLTextureImageProperty"},
    {"string", "TGLMaterial", "", "TsGLLibMaterialNameProperty"},
    {"string", "TGLLibMaterial", "", "TsGLLibMaterialNameProperty"},
    {"string", "TGLTexCombineShader", "", "TsGLLibMaterialNameProperty"},
    {"string", "TSpriteAnimation", "LibMaterialName", "TsGLLibMaterialNameProperty"},
    {"string", "TProgramSettings", "", "TsDirectoryProperty"},
    {"TCollection", "", "", "TsGLCollectionProperty"},
    {"TXCollection", "", "", "TsGLXCollectionProperty"},
    {"TGLLibMaterials", "", "", "TsGLLibMaterialsProperty"},
    {"TFileName", "TGLXActor", "FileName", "TsTglXActor_FileName"},
    {"string", "TGLXActor", "PlayAnimation", "TsTGLXActor_PlayAnimation"},
    {"TFileName", "TGLXFreeForm", "FileName", "TsTglXFreeForm_FileName"},
    {"string", "TGLTexture", "ImageClassName", "TsGLTextureImageClassProperty"},
    {"string", "TGLAnimationControler", "", "TsGLAnimationNameProperty"},
    {"TProjectTimeEvents", "", "", "TsProjectTimeEventsProperty"},
    {"string", "TxFile", "Name", "TsXFileName"},
    {"string", "TCScriptEngine", "FirstScript", "TsScriptProperty"},
    {"Integer", "TGLMovement", "ActivePathIndex", "TsMovementActivePathIndexProperty"},
    {"Integer", "TxTextToSpeechEngine", "VoiceID", "TsTextToSpeechEngineVoiceIdProperty"},
    {"string", "TxTextToSpeechEngine", "VoiceName", "TsReadOnlyStringProperty"},
    {"string", "TMidiMakeEngine", "MidiText", "TsMidiMakeMidiTextProperty"},
    {"Integer", "TGLAnimatedSprite", "AnimationIndex", "TsTGLAnimatedSprite_AnimationIndex"},
    {"Integer", "TSpriteAnimation", "CurrentFrame", "TsTSpriteAnimation_CurrentFrame"},
    {"string", "TTESceneLoadFromLibrary", "FilenameAtLibrary", "TsFileLibraryFileListProperty"},
    {"string", "TTERunScript", "Script", "TsScriptProperty"},
    {"string", "TTETimeEventWithTimeEvent", "TimeEventName", "TSSceneTimeEventByName"},
    {"string", "TTEGLObjectMaterialLinkToMaterialLibrary", "MaterialName", "TsMaterialLibrarySelectMaterialProperty"},
    {"string", "TAVIRecorder", "FileName", "TsTAVIRecorder_File"},
    {"string", "TGLAviPlayerPlane", "AviFileName", "TsTAVIFileProperty"},
    {"string", "TGLGuiLayout", "FileName", "TsGLGuiLayOutFileProperty"},
    {"string", "TGLBaseComponent", "", "TsGLGuiLayoutNameProperty"},
    {"TGLGuiComponentList", "", "", "TsGLGuiComponentsListProperty"},
    {"Integer", "TFilesLibrary", "Size", "TsReadOnlyIntegerProperty"},
    {"Integer", "TxFile", "Size", "TsReadOnlyIntegerProperty"},
    {"string", "", "Name", "TObjectTitleOrNameProperty"},
    {"TComponentName", "TComponent", "Name", "TObjectTitleOrNameProperty"},
    {"string", "TxFile", "Name", "TsReadOnlyStringProperty"},
    {"TGLSoundFile", "TGLSoundSample", "", "TsSoundFileProperty"},
    {"string", "TGLBaseSoundSource", "SoundName", "TsSoundNameProperty"},
    {"string", "TTESoundEnginePlaySoundFSLib", "Sound", "TsSoundTESoundNameProperty"},
    {"TGLCadenceAbleComponent", "", "", "TSSceneComponent"},
    {"TComponent", "", "", "TSSceneComponent"},
    {"TBaseFilesLibrary", "", "", "TSSceneComponent"},
    {"string", "TTEGLObject", "SceneObject", "TSSceneComponentByName"},
    {"string", "TTEGLMainCameraSetTargetObject", "TargetObject", "TSSceneComponentByName"},
    {"string", "TTEGLObjectPointToObject", "PointToObject", "TSSceneComponentByName"},
    {"string", "TTEOBJThorFXEffectAddManager", "Manager", "TSSceneThorFXManagerByName"},
    {"string", "TTEOBJFireFXEffectAddManager", "Manager", "TSSceneFireFXManagerByName"},
    {"string", "TGLSkyBox", "MatNameTop", "TsGLLibMaterialNameProperty"},
    {"string", "TGLSkyBox", "MatNameBottom", "TsGLLibMaterialNameProperty"},
    {"string", "TGLSkyBox", "MatNameLeft", "TsGLLibMaterialNameProperty"},
    {"string", "TGLSkyBox", "MatNameRight", "TsGLLibMaterialNameProperty"},
    {"string", "TGLSkyBox", "MatNameFront", "TsGLLibMaterialNameProperty"},
    {"string", "TGLSkyBox", "MatNameBack", "TsGLLibMaterialNameProperty"},
    {"string", "TGLSkyBox", "MatNameClouds", "TsGLLibMaterialNameProperty"},
    {"string", "TGLTree", "LeafMaterialName", "TsGLLibMaterialNameProperty"},
    {"string", "TGLTree", "LeafBackMaterialName", "TsGLLibMaterialNameProperty"},
    {"string", "TGLTree", "BranchMaterialName", "TsGLLibMaterialNameProperty"},
    {"string", "TGLXHeightTileFileHDS", "HTFFileName", "TsTGLXHeightTileFileHDS_HTFFileName"},
};

// Runs every test against the full table of records. The registry is global while the fixture
// object is new for each test, so the registry is emptied both before filling and after the test.
class PropertyEditorRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearPropertyEditors();
        // The tests below name records by number and expect exact counts, so adding or removing a
        // row must be noticed here first. A row inserted in the middle would also shift the
        // expected numbers after it.
        static_assert(std::size(kRecords) == 66);
        for (size_t i = 0; i < std::size(kRecords); ++i)
            RegisterRecord(i + 1);
    }
    // Must empty the registry while classes_ is still alive, because the records point at class
    // infos that classes_ owns. TearDown runs before the fixture's members are destroyed, which
    // gives that order.
    void TearDown() override { ClearPropertyEditors(); }

    // The editor of record n: each record has an editor class of its own, named after the program's.
    TClass EditorOf(size_t n) { return classes_.Editor(std::string(kRecords[n - 1].Editor) + "_" + std::to_string(n)); }
    // Takes a number from 1 to 66, so the row read is n - 1. Calling it again for the same n
    // passes the very same type, class, name and editor, which is how a test produces an equal
    // record.
    void RegisterRecord(size_t n)
    {
        const TRecordRow& r = kRecords[n - 1];
        RegisterPropertyEditor(classes_.Type(r.Type), classes_.Class(r.Class), r.Name, EditorOf(n));
    }
    // The number of the record chosen, 0 for none.
    size_t Chosen(const char* type, const char* instanceClass, const char* name)
    {
        // Looks up the editor, then finds its record by comparing class pointers. The number in
        // the editor's name is what makes this unambiguous: records 9 and 10 share one base name
        // but end in _9 and _10. An editor from outside the table also gives 0, the same as no
        // editor.
        TClass editor = FindPropertyEditor(classes_.Type(type), classes_.Class(instanceClass), name);
        for (size_t n = 1; n <= std::size(kRecords); ++n)
            if (EditorOf(n) == editor)
                return n;
        return 0;
    }

    TStandIns classes_;
};

// Pins down which record wins when several fit. A record for the instance's class beats one that
// gives only the property name: a string Name on TGLLibMaterial takes record 10, not 42. A record
// with a name beats one without for the same type: Scale takes 3, not 2. A nearer ancestor of the
// property type beats a farther one: TGLCadencer takes 48 although 49, for TComponent, was
// registered later.
TEST_F(PropertyEditorRegistry, LookupChoosesTheRecordTheRuleNames)
{
    // Where two records are equally specific the later one counts: records 23 and 44 both name
    // string, TxFile and Name, and 44 is expected. A derived property type also matches its
    // ancestor's record, so TGLCoordinates3Sub with the name Scale gives 3.
    struct {
        const char* Type;
        const char* Class;
        const char* Name;
        size_t Record;
    } cases[] = {
        {"TGLCoordinates3", "TGLCube", "Scale", 3},
        {"TGLCoordinates3", "TGLCube", "Position", 4},
        {"TGLCoordinates3", "TGLCube", "Direction", 2},
        {"TGLCoordinates3", "TGLCube", "scale", 3}, // names ignore case
        {"TGLCoordinates3Sub", "TGLCube", "Up", 2},
        {"TGLCoordinates3Sub", "TGLCube", "Scale", 3},
        {"string", "TGLLibMaterial", "Name", 10},
        {"string", "TxFile", "Name", 44},
        {"string", "TGLCube", "Name", 42},
        {"TComponentName", "TGLCube", "Name", 43},
        {"TComponentName", "TComponent", "Name", 43},
        {"TFileName", "TGLXActor", "FileName", 17},
        {"string", "TGLXActor", "FileName", 0}, // a named type is not the plain string
        {"string", "TProgramSettings", "DirForExecutables", 13},
        {"string", "TProgramSettings", "Name", 13},
        {"Integer", "TxFile", "Size", 41},
        {"Integer", "TGLCube", "Size", 0},
        {"TGLCadencer", "TGLCube", "Cadencer", 48}, // the record of the nearer class type
        {"TComponent", "TGLCube", "Owner", 49},
        {"TFilesLibrary", "TGLCube", "Library", 50},
        {"TGLLibMaterials", "TGLCube", "Materials", 16},
        {"string", "TGLSkyBox", "MatNameClouds", 62},
        {"TColor", "TGLCube", "Color", 0},
    };
    // Every case is tried even after a failure, and the message carries the type, class and
    // property, since the numbers alone would not tell which row went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(Chosen(c.Type, c.Class, c.Name), c.Record) << c.Type << " " << c.Class << "." << c.Name;
}

// Covers the two outcomes of a registration when the registry is already full: an identical record
// changes nothing, and one that differs only in its editor is added at the end.
TEST_F(PropertyEditorRegistry, EqualRecordKeepsItsPlaceOthersAppend)
{
    // Record 2 is registered again with the same editor, so the count stays 66 and it is still
    // found at index 1. Had it been appended, it would count as the newest and could win ties it
    // should lose.
    RegisterRecord(2);
    ASSERT_EQ(PropertyEditorRecords().size(), 66u);
    EXPECT_EQ(PropertyEditorRecords()[1].EditorClass, EditorOf(2));
    EXPECT_EQ(Chosen("TGLCoordinates3", "TGLCube", "Scale"), 3u);

    // A second record for "any TGLCoordinates3" registered last wins among equally specific ones.
    TClass later = classes_.Editor("TLaterCoordinatesEditor");
    // Same type, no class and no name, as in record 2, but another editor class, so the list grows
    // to 67. The property Up has no record of its own and now goes to the new editor, while Scale
    // stays with record 3, because a matching name outweighs being newer.
    RegisterPropertyEditor(classes_.Type("TGLCoordinates3"), nullptr, "", later);
    EXPECT_EQ(PropertyEditorRecords().size(), 67u);
    EXPECT_EQ(FindPropertyEditor(classes_.Type("TGLCoordinates3"), classes_.Class("TGLCube"), "Up"), later);
    EXPECT_EQ(Chosen("TGLCoordinates3", "TGLCube", "Scale"), 3u);
}

// Shows the fallback used when no record fits. The grid's own editors are not in the registry, so
// with it emptied the lookup returns nullptr and DefaultPropertyEditor picks by the type instead.
TEST(PropertyEditorDefaults, OwnEditorByTypeKind)
{
    ClearPropertyEditors();
    EXPECT_EQ(FindPropertyEditor(FindTypeInfo("TColor"), TComponent::StaticClass(), "Color"), nullptr);
    // TColor gets an editor of its own rather than the one for integers on the next line.
    EXPECT_EQ(DefaultPropertyEditor(FindTypeInfo("TColor")), TELColorPropEditor::StaticClass());
    EXPECT_EQ(DefaultPropertyEditor(TypeInfoInteger()), TELPropEditorForInteger::StaticClass());
    // Boolean is handled as an enumeration, which is why its values are later listed as False and
    // True.
    EXPECT_EQ(DefaultPropertyEditor(TypeInfoBoolean()), TELEnumPropEditor::StaticClass());
    EXPECT_EQ(DefaultPropertyEditor(TypeInfoString()), TELPropEditorForString::StaticClass());
    EXPECT_EQ(DefaultPropertyEditor(FindTypeInfo("TFileName")), TELPropEditorForString::StaticClass());
    // Both of these are class types; the ancestry decides. A component is edited as a reference to
    // pick, any other persistent object as a group of sub-properties.
    EXPECT_EQ(DefaultPropertyEditor(TComponent::StaticClass()->TypeInfo()), TELPropEditorForComponent::StaticClass());
    EXPECT_EQ(DefaultPropertyEditor(TPersistent::StaticClass()->TypeInfo()), TELPropEditorForClass::StaticClass());
    EXPECT_EQ(DefaultPropertyEditor(TypeInfoFor<TNotifyEvent>()), TELMethodPropEditor::StaticClass());
}

// Counts the notices of editors that changed a value themselves.
class TCountingHost : public TELPropEditorHost {
public:
    // Ignores which editor called, so a test using it should attach one editor per host if it
    // wants to tell them apart.
    void EditorModified(TELPropEditor*) override { ++Notices; }
    int Notices = 0;
};

// Builds an editor for a property by name, going through the choice of editor class rather than
// naming one. The first instance supplies both the property and the class used for the choice, so
// the list must not be empty, and further instances are expected to publish the same property.
std::unique_ptr<TELPropEditor> EditorFor(std::vector<TObject*> instances, const char* name,
                                         TELPropEditorHost* host = nullptr)
{
    const TPropInfo* prop = GetPropInfo(instances[0], name);
    // Turns a misspelt or unpublished name into a test failure with a readable message; the next
    // statement would otherwise read through a null pointer.
    if (prop == nullptr)
        throw Exception(std::string("No published property ") + name);
    TClass editorClass = ChoosePropertyEditor(prop->PropType, instances[0]->ClassType(), name);
    // The instances are moved only here, after the last read of instances[0].
    return CreatePropertyEditor(editorClass, host, std::move(instances), prop);
}

// Copies the list into a vector so that a test can compare content and order in one expectation
// and see both sides when it fails.
std::vector<std::string> ValueList(TELPropEditor& editor)
{
    TStringList list;
    editor.FillValueList(&list);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

// Starts each test with an empty registry, so the editors met here are the grid's own, whatever
// earlier tests registered.
class OwnPropertyEditors : public ::testing::Test {
protected:
    void SetUp() override { ClearPropertyEditors(); }
    // Owns both things below, which is why nothing deletes them. It must be declared before them,
    // since their initialisers take its address. They are created in the order Thing, Other, and
    // the value list of Link is expected in that order.
    TComponent Root{nullptr};
    TPkThing* Thing = new TPkThing(&Root);
    TPkThing* Other = new TPkThing(&Root);
};

// Sets one property of each kind and compares the text the grid would show. Child and Fixed are
// not set here; their texts come from the object as constructed.
TEST_F(OwnPropertyEditors, ValueTextOfEveryKind)
{
    Thing->Count = 7;
    // The value is widened before the shift, as 1 << 40 does not fit a 32-bit int. The result,
    // 1099511627776, would show up wrong if the editor went through 32 bits.
    Thing->Big = int64_t(1) << 40;
    Thing->Letter = 'q';
    // Expected back as "0.1", so the text must be the short form and not the digits of the nearest
    // binary value.
    Thing->Ratio = 0.1;
    Thing->Caption = "hello";
    Thing->Mode = pkmAuto;
    Thing->Flag = true;
    Thing->Options = {pkoAlpha, pkoGamma};
    Thing->Color = clRed;
    // The editor shows a reference by the component's name, so Other needs one before Link can
    // read as "Other".
    Other->SetName("Other");
    Thing->SetLink(Other);
    // The text of an event is the name of the method, ThingChanged, without the object it is bound
    // to.
    Thing->OnChange = TNotifyEvent(MakeMethod<&TPkThing::ThingChanged>(Other));
    struct {
        const char* Prop;
        const char* Text;
    } rows[] = {
        {"Count", "7"},
        {"Big", "1099511627776"},
        {"Letter", "q"},
        {"Ratio", "0.1"},
        {"Caption", "hello"},
        {"Mode", "pkmAuto"},
        {"Flag", "True"},
        {"Options", "[pkoAlpha,pkoGamma]"},
        {"Color", "clRed"},
        {"Child", "(TPkChild)"},
        {"Link", "Other"},
        {"Fixed", "fixed"},
        {"OnChange", "ThingChanged"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(EditorFor({Thing}, r.Prop)->ValueText(), r.Text) << r.Prop;
    // A control character has no printable form, so it is written as # and its decimal code: tab
    // is 9 and gives "#9". The same form is accepted as input, where "#65" is the letter A.
    Thing->Letter = '\t';
    EXPECT_EQ(EditorFor({Thing}, "Letter")->ValueText(), "#9");
    EditorFor({Thing}, "Letter")->SetValueText("#65");
    EXPECT_EQ(Thing->Letter, 'A');
}

// Checks the values offered for a choice and what happens to typed text, both accepted and
// refused.
TEST_F(OwnPropertyEditors, ValueListsAndTypedValues)
{
    auto mode = EditorFor({Thing}, "Mode");
    EXPECT_EQ(ValueList(*mode), (std::vector<std::string>{"pkmOff", "pkmOn", "pkmAuto", "pkmManual"}));
    EXPECT_TRUE(mode->Attributes().Contains(praValueList));
    mode->SetValueText("pkmManual");
    EXPECT_EQ(Thing->Mode, pkmManual);
    // A name outside the enumeration is refused with an exception instead of being mapped to some
    // value.
    EXPECT_THROW(mode->SetValueText("pkmNever"), Exception);
    EXPECT_EQ(ValueList(*EditorFor({Thing}, "Flag")), (std::vector<std::string>{"False", "True"}));

    auto ratio = EditorFor({Thing}, "Ratio");
    ratio->SetValueText("0.1");
    // Compared exactly, without a tolerance: parsing "0.1" must give the same double as the
    // literal, or reading and writing a value back would slowly change it.
    EXPECT_EQ(Thing->Ratio, 0.1);
    EXPECT_EQ(ratio->ValueText(), "0.1");
    EXPECT_THROW(ratio->SetValueText("zero"), Exception);
    // Refused text must leave the property as it was, so parsing has to succeed before anything is
    // written.
    EXPECT_EQ(Thing->Ratio, 0.1);

    auto color = EditorFor({Thing}, "Color");
    auto names = ValueList(*color);
    // Only one entry is looked for, as the list of colour names is long and its order is not part
    // of this test.
    EXPECT_NE(std::find(names.begin(), names.end(), "clBtnFace"), names.end());
    EXPECT_TRUE(color->Attributes().Contains(praDialog));
    color->SetValueText("clNavy");
    EXPECT_EQ(Thing->Color, clNavy);
    // A colour can also be typed as a hexadecimal number. 0x123456 has no name, so it reads back
    // as $ and eight digits, whereas a value such as clRed reads back as its name.
    color->SetValueText("$00123456");
    EXPECT_EQ(Thing->Color, 0x123456);
    EXPECT_EQ(color->ValueText(), "$00123456");

    // OnChange was never assigned, so its text is empty. The row is read-only, so a method cannot
    // be typed in.
    auto method = EditorFor({Thing}, "OnChange");
    EXPECT_TRUE(method->Attributes().Contains(praReadOnly));
    EXPECT_EQ(method->ValueText(), "");
}

// A set is edited in two ways that must agree: as one text in brackets, and as a True or False row
// for each possible element.
TEST_F(OwnPropertyEditors, SetShowsElementsAsBooleanSubRows)
{
    Thing->Options = {pkoBeta};
    auto options = EditorFor({Thing}, "Options");
    EXPECT_TRUE(options->Attributes().Contains(praSubProperties));
    std::vector<TELSubProp> subs;
    options->GetSubProps(subs);
    // An assertion rather than an expectation, because subs[1] and subs[2] are indexed further
    // down. There is a row for each of the three elements, though only pkoBeta is in the set.
    ASSERT_EQ(subs.size(), 3u);
    std::vector<std::string> rows;
    for (TELSubProp& sub : subs)
        rows.push_back(sub.Editor->PropName() + "=" + sub.Editor->ValueText());
    EXPECT_EQ(rows, (std::vector<std::string>{"pkoAlpha=False", "pkoBeta=True", "pkoGamma=False"}));
    // Each write must start from the set as it is now, not as it was when the rows were made:
    // {pkoBeta} becomes {pkoBeta,pkoGamma}, then {pkoGamma}. A row working on a stored copy would
    // lose the first change.
    subs[2].Editor->SetValueText("True");
    subs[1].Editor->SetValueText("False");
    EXPECT_EQ(Thing->Options, (TPkOptions{pkoGamma}));
    EXPECT_EQ(options->ValueText(), "[pkoGamma]");
    // Text written to the set itself replaces it whole, so pkoGamma, which is not listed, drops
    // out.
    options->SetValueText("[pkoAlpha,pkoBeta]");
    EXPECT_EQ(Thing->Options, (TPkOptions{pkoAlpha, pkoBeta}));
}

// Contrasts an owned object, whose properties are always there to open, with a reference, which
// has sub-properties only while it points at something.
TEST_F(OwnPropertyEditors, ClassAndComponentReferences)
{
    std::vector<TELSubProp> subs;
    // The editor is a temporary and is gone after this statement, so only the Prop and Instances
    // of the sub-rows are used afterwards.
    EditorFor({Thing}, "Child")->GetSubProps(subs);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].Prop->Name, "Depth");
    // The sub-rows work on the child object itself, not on Thing, so an edit of Depth lands in the
    // child.
    EXPECT_EQ(subs[0].Instances, (std::vector<TObject*>{&Thing->ChildObject}));

    // References are listed and found by name, so both components are named before the editor is
    // asked. The list includes Thing itself, the owner of the property.
    Thing->SetName("Thing");
    Other->SetName("Other");
    auto link = EditorFor({Thing}, "Link");
    EXPECT_EQ(ValueList(*link), (std::vector<std::string>{"Thing", "Other"}));
    // Typed names ignore case: "other" finds the component named Other.
    link->SetValueText("other");
    EXPECT_EQ(Thing->Link, Other);
    EXPECT_TRUE(link->Attributes().Contains(praSubProperties));
    // An unknown name is refused and the old link kept; it does not clear the reference. Only
    // empty text does that.
    EXPECT_THROW(link->SetValueText("Nobody"), Exception);
    EXPECT_EQ(Thing->Link, Other);
    link->SetValueText("");
    EXPECT_EQ(Thing->Link, nullptr);
    EXPECT_FALSE(link->Attributes().Contains(praSubProperties));
}

// One editor over two objects: the text comes from the first, AllEqual tells whether the others
// agree, and a write goes to both.
TEST_F(OwnPropertyEditors, SeveralInstancesReadTheFirstAndWriteAll)
{
    Thing->Caption = "a";
    Other->Caption = "b";
    auto caption = EditorFor({Thing, Other}, "Caption");
    // The values are "a" and "b", so the text "a" holds for one object only and AllEqual must say
    // so. After the write both hold "same".
    EXPECT_FALSE(caption->AllEqual());
    EXPECT_EQ(caption->ValueText(), "a");
    caption->SetValueText("same");
    EXPECT_TRUE(caption->AllEqual());
    EXPECT_EQ(Other->Caption, "same");

    auto count = EditorFor({Thing, Other}, "Count");
    count->SetValueText("12");
    // The sum of 24 shows that both objects received 12.
    EXPECT_EQ(Thing->Count + Other->Count, 24);
    // Both numbers parse but lie outside the range of the property: one is below it, the other too
    // large for 32 bits. Neither may be cut to fit, so Count is still 12 afterwards.
    EXPECT_THROW(count->SetValueText("-1"), Exception);
    EXPECT_THROW(count->SetValueText("99999999999"), Exception);
    EXPECT_EQ(Thing->Count, 12);
}

// Shows how code that may outlive an editor can tell that it is gone. The host is declared first,
// so it is still there when the editor goes.
TEST_F(OwnPropertyEditors, WeakHandleReportsTheEditorGone)
{
    TCountingHost host;
    auto editor = EditorFor({Thing}, "Caption", &host);
    // Kept as a weak_ptr on purpose: holding the result of lock() in a variable would keep the
    // shared pointer alive and the handle would not expire.
    std::weak_ptr<TELPropEditor*> handle = editor->WeakHandle();
    editor->Modified();
    EXPECT_EQ(host.Notices, 1);
    // Stops the test here if the handle is empty, as the next line dereferences it.
    ASSERT_NE(handle.lock(), nullptr);
    EXPECT_EQ(*handle.lock(), editor.get());
    editor.reset();
    EXPECT_TRUE(handle.expired());
}

// A star stands for any run of characters, including none, so "*Angle" matches plain "Angle".
// Without a star at an end the pattern is anchored there: "Spot*" refuses "HotSpot" and "*Angle"
// refuses "AngleX".
TEST(PropertyCategories, PatternsMatchIgnoringCase)
{
    struct {
        const char* Pattern;
        const char* Name;
        bool Match;
    } cases[] = {
        {"Spot*", "SpotCutOff", true},     {"Spot*", "spotdirection", true}, {"Spot*", "HotSpot", false},
        {"*Angle", "StartAngle", true},    {"*Angle", "Angle", true},        {"*Angle", "AngleX", false},
        {"*Frame*", "StartFrame", true},   {"*Frame*", "FrameRate", true},   {"*Frame*", "Fram", false},
        {"Slices", "SLICES", true},        {"Slices", "Slice", false},       {"On*Key*", "OnKeyDown", true},
        {"On*Key*", "OnMyKeyPress", true}, {"On*Key*", "OnClick", false},    {"*", "Anything", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchPropNamePattern(c.Pattern, c.Name), c.Match) << c.Pattern << " " << c.Name;
}

// A property is listed under every category with a fitting filter, by type or by class and name,
// and under the miscellaneous one when none fits.
TEST(PropertyCategories, FiltersGiveEveryCategoryAPropertyStandsIn)
{
    // The categories are global, so the test starts from none and empties them again at its end.
    ClearPropCategories();
    RegisterStandardCategories();
    RegisterPropCategory("Numbers", {TypeInfoInteger()});
    // Adds a filter to a category that already exists, so Layout keeps its place among the
    // standard ones. Numbers is new and comes last, although it was registered before this line.
    RegisterPropCategory("Layout", TPkThing::StaticClass(), {"Count"});
    EXPECT_EQ(PropCategoryNames(), (std::vector<std::string>{"Drag, Drop and Docking", "Help and Hints", "Layout",
                                                             "Linkage", "Locale", "Input", "Visual", "Numbers"}));
    TClass thing = TPkThing::StaticClass();
    // Count fits twice: by class and name for Layout, and by its integer type for Numbers. The
    // result follows the order of the categories.
    EXPECT_EQ(PropertyCategories(thing, GetPropInfo(thing, "Count")), (std::vector<std::string>{"Layout", "Numbers"}));
    // The thing is no TControl, so its Caption does not become visual merely by having that name.
    EXPECT_EQ(PropertyCategories(thing, GetPropInfo(thing, "Caption")),
              (std::vector<std::string>{sMiscellaneousCategory}));
    // The standard categories stand on TControl: a control's Caption is visual, its OnClick input.
    TClass control = TControl::StaticClass();
    EXPECT_EQ(PropertyCategories(control, GetPropInfo(control, "Caption")), (std::vector<std::string>{"Visual"}));
    EXPECT_EQ(PropertyCategories(control, GetPropInfo(control, "OnMouseDown")), (std::vector<std::string>{"Input"}));
    EXPECT_EQ(PropertyCategories(control, GetPropInfo(control, "PopupMenu")), (std::vector<std::string>{"Linkage"}));
    ClearPropCategories();
}

} // namespace
} // namespace vx

/*
 * Gives scripts the kernel's operating-system utilities: the TOpSystem class, routines for paths,
 * fonts, colours and the clipboard, and the TStrings members that go with them. The start-up
 * function hands RegisterCommonWinFunctions to RunBindingUnit, and its binding lines pair a C++
 * function with the declaration that scripts see. Functions are bound directly where their
 * parameters fit; small adapters stand in where a call takes a reference or where an index must be
 * checked first. The adapters keep no state of their own.
 */
#include "script/bindings/CommonWinFunctions_imp.h"

#include "kernel/CommonWinFunctions.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The clipboard's stream routines take the stream by reference; scripts pass the object.
void ClipBoardCopyStreamOf(TStream* stream, int32_t format)
{
    // Referenced turns the script's pointer into the reference that the kernel routine takes; the
    // adapters below pass their streams the same way.
    ClipBoard_CopyStream(Referenced(stream), format);
}

void ClipBoardPasteStreamOf(TStream* stream, int32_t format)
{
    ClipBoard_PasteStream(Referenced(stream), format);
}

void ClipBoardCopyOf(const std::string& formatName, TStream* stream)
{
    ClipBoard_Copy(formatName, Referenced(stream));
}

bool ClipBoardPasteOf(const std::string& formatName, TStream* stream)
{
    // The kernel's Boolean goes back to the script unchanged, so a script has to test it before it
    // relies on the stream's contents.
    return ClipBoard_Paste(formatName, Referenced(stream));
}

// A string list's own members need not check the places they are given (only the library's TStringList does): each
// place is checked against the list's count before the list is touched.
void CheckStringsIndex(const TStrings& strings, int32_t index, int32_t extra = 0)
{
    // The allowed range is 0 to Count + extra - 1. With three strings and extra 0, places 0 to 2
    // pass and 3 is refused; with extra 1, place 3 passes too. An empty list refuses every place
    // when extra is 0 and accepts only place 0 when extra is 1.
    if (index < 0 || index >= strings.Count() + extra)
        detail::RaiseListIndex(index);
}

void DeleteOf(TKrellSelf<TStrings> self, int32_t Index)
{
    // Deleting needs an existing item, so extra stays 0 and the place just past the end is
    // refused.
    CheckStringsIndex(*self.Self, Index);
    self->Delete(Index);
}

void ExchangeOf(TKrellSelf<TStrings> self, int32_t Index1, int32_t Index2)
{
    // Both places are checked before the exchange starts, so a bad second index cannot leave the
    // list half changed.
    CheckStringsIndex(*self.Self, Index1);
    CheckStringsIndex(*self.Self, Index2);
    self->Exchange(Index1, Index2);
}

void MoveOf(TKrellSelf<TStrings> self, int32_t CurIndex, int32_t NewIndex)
{
    // A move leaves the count as it was, so the target has the same limit as the source: with
    // three strings the last valid NewIndex is 2, and 3 is refused although an insertion would
    // accept it.
    CheckStringsIndex(*self.Self, CurIndex);
    CheckStringsIndex(*self.Self, NewIndex);
    self->Move(CurIndex, NewIndex);
}

void InsertOf(TKrellSelf<TStrings> self, int32_t Index, const std::string& S)
{
    // The extra place lets a script insert at Count, which appends: a list of three strings
    // accepts 0 to 3, and an empty list accepts 0.
    CheckStringsIndex(*self.Self, Index, 1);
    self->Insert(Index, S);
}

void InsertObjectOf(TKrellSelf<TStrings> self, int32_t Index, const std::string& S, TObject* AObject)
{
    // The same range as for Insert applies, because the object only accompanies the new string and
    // does not affect where it may go.
    CheckStringsIndex(*self.Self, Index, 1);
    self->InsertObject(Index, S, AObject);
}

void AddStringsOf(TKrellSelf<TStrings> self, TStrings* Strings)
{
    // AddStrings takes a pointer, yet the argument still goes through Referenced and has its
    // address taken again, so a list argument is handled like the stream arguments of the other
    // adapters.
    self->AddStrings(&Referenced(Strings));
}

void LoadStringsFromStreamOf(TKrellSelf<TStrings> self, TStream* Stream)
{
    self->LoadFromStream(Referenced(Stream));
}

void SaveStringsToStreamOf(TKrellSelf<TStrings> self, TStream* Stream)
{
    self->SaveToStream(Referenced(Stream));
}

} // namespace

// Fills the unit in one pass: the constant and the record first, then TOpSystem, the free
// routines, the global variable and TStrings. In the binding calls the C++ side is a template
// argument or a pointer, while the text gives the name, parameter types and defaults that scripts
// use. The two must be changed together when a signature changes.
void RegisterCommonWinFunctions(TBindingUnit& u)
{
    // ExecuteFile's default; the platform's Windows unit has no binding of its own.
    u.IntConstant("SW_SHOW", SW_SHOW);

    // The rectangle that RectToString and StringToRect pass by value; the platform units' bindings declare it too.
    u.Record<TRect>("TRect")
        .Field("Left", "Integer", &TRect::Left)
        .Field("Top", "Integer", &TRect::Top)
        .Field("Right", "Integer", &TRect::Right)
        .Field("Bottom", "Integer", &TRect::Bottom);

    using O = TOpSystem;
    auto& c = u.Class<O>();
    // The template arguments are the constructor's parameter types; the empty list stands for a
    // Create without parameters.
    c.Constructor<>("constructor Create;");
    c.Destructor("destructor Destroy; override;");
    c.Method<&O::DirCopy>("Function DirCopy(SrcDirectory, DestDirectory: String; SubDirectory: Boolean; Const "
                          "FileNameMask: String ; Const ErraseIfExist: Boolean = False): Boolean;");
    c.Method<&O::DirEmpty>("Function DirEmpty(Directory: String; SubDirectory: Boolean; Const RemoveEmptySubDirectory: "
                           "Boolean = True; Const FileNameMask: String ; Const MinFileAge: TdateTime = 0): Boolean;");
    c.Method<&O::DirMakeGoodEndPath>("Function DirMakeGoodEndPath(Rep : string):string;");
    // The default of ShowCmd is written as a name, SW_SHOW, which is the constant registered at
    // the top of this function; removing that constant would leave this declaration naming
    // something the unit no longer supplies.
    c.Method<&O::ExecuteFile>("function ExecuteFile(FileName : string; Shell : boolean = false; Params : string ; "
                              "DefaultDir : string ; ShowCmd : word = SW_SHOW) : THandle;");
    c.Method<&O::GetFileCreationDateTime>("function GetFileCreationDateTime(const aFileName: string): TDateTime;");
    c.Method<&O::GetFileLastAccessDateTime>("function GetFileLastAccessDateTime(const aFileName: string): TDateTime;");
    c.Method<&O::GetFileLastWriteDateTime>("function GetFileLastWriteDateTime(const aFileName: string): TDateTime;");
    c.Method<&O::GetFileSize>("function GetFileSize(FileName : string) : Int64;");
    c.Method<&O::IsDirectoryExists>("Function IsDirectoryExists(Directory: String):Boolean;");
    c.Method<&O::IsFileExists>("Function IsFileExists(FileName : string):boolean;");
    c.Method<&O::IsFileInUse>("function IsFileInUse(FileName : string) : boolean;");
    c.Method<&O::WinExec32>("function WinExec32(FileName : string; ShowCmd : word; Wait : boolean) : dword;");
    c.Method<&O::DoCopyFile>("procedure DoCopyFile(Src, Dest : string);");
    c.Method<&O::DoDelay>("procedure DoDelay(Milliseconds: Integer);");
    c.Method<&O::DoDeleteFile>("procedure DoDeleteFile(Src : string);");
    c.Method<&O::DoMoveFile>("procedure DoMoveFile(Src, Dest : string);");
    c.Method<&O::DoRenameFile>("procedure DoRenameFile(Src, Dest : string);");
    // Of the three file times that can be read above, only the creation time gets a setter in this
    // class.
    c.Method<&O::SetFileCreationDateTime>(
        "Procedure SetFileCreationDateTime(Const aFileName: string; Const aCreationDateTime: TDateTime);");

    u.Routine<&FindFileInPaths>("function FindFileInPaths(const fileName, paths : String) : String;");
    u.Routine<&PathsToString>("function PathsToString(const paths : TStrings) : String;");
    // A procedure with no result: the split paths reach the script through the list it passes in,
    // so the script must supply that list.
    u.Routine<&StringToPaths>("procedure StringToPaths(const pathsString : String; paths : TStrings);");
    u.Routine<&ReplaseTextToPath>("function ReplaseTextToPath(const aPath,OldText,NewText: String) : String;");
    u.Routine<&RectToString>("function RectToString(aRect: TRect) : String;");
    // The rectangle comes back by value as the TRect record registered above, so a script gets its
    // own four fields to work on.
    u.Routine<&StringToRect>("function StringToRect(Str: String): TRect;");
    u.Routine<&FontToString>("function FontToString(aFont: TFont) : String;");
    // Like StringToPaths, this has no result and works on the object the script supplies, here a
    // font.
    u.Routine<&StringToFont>("procedure StringToFont(Str: String; aFont: TFont);");
    u.Routine<&UniColorToString>("function UniColorToString(Color: Cardinal): string;");
    u.Routine<&UniStringToColor>("function UniStringToColor(const S: string): Cardinal;");
    u.Routine<&ColorRGB>("Function ColorRGB(Const R,G,B:Byte):TColor;");
    u.Routine<&ColorR>("Function ColorR(Const aColor:TColor):Byte;");
    u.Routine<&ColorG>("Function ColorG(Const aColor:TColor):Byte;");
    u.Routine<&ColorB>("Function ColorB(Const aColor:TColor):Byte;");
    u.Routine<&ColorToStr>("Function ColorToStr(Const aColor:TColor):string;");
    u.Routine<&StrToColor>("Function StrToColor(Const aStr:string):TColor;");
    u.Routine<&ColorRandom>("Function ColorRandom:TColor;");
    u.Routine<&Delay>("procedure Delay(Milliseconds: Integer);");
    u.Routine<&FixFilePath>("Function FixFilePath(Const Inpath,CheckPath:string):string;");
    u.Routine<&UnFixFilePath>("Function UnFixFilePath(Const Inpath,CheckPath:string):string;");
    u.Routine<&FindFilesToDir>(
        "procedure FindFilesToDir(AStrings : TStrings; const APath : string; const WithExt,WithPath: boolean);");
    // Scripts know this routine by the name in the declaration, ClipBoard_CopyStream; the
    // adapter's own name stays on the C++ side. The same holds for the other clipboard adapters
    // bound below.
    u.Routine<&ClipBoardCopyStreamOf>("procedure ClipBoard_CopyStream(stream:TStream; Const format:integer);");
    u.Routine<&ClipBoardPasteStreamOf>("procedure ClipBoard_PasteStream(stream:TStream; Const format:integer);");
    // The component routines are bound without an adapter, unlike the stream ones, because their
    // parameters already fit what a script passes.
    u.Routine<&ClipBoard_CopyComponent>("Procedure ClipBoard_CopyComponent(aComp:TComponent);");
    u.Routine<&ClipBoard_PasteComponent>("Function ClipBoard_PasteComponent:TComponent;");
    u.Routine<&ClipBoard_HasComponent>("Function ClipBoard_HasComponent:Boolean;");
    u.Routine<&ClipBoard_CopyText>("procedure ClipBoard_CopyText(const Text: String);");
    // Text is a var parameter: the pasted text is written into the script's own variable and there
    // is no result to test. ClipBoard_HasText is the separate question to ask beforehand.
    u.Routine<&ClipBoard_PasteText>("procedure ClipBoard_PasteText(var Text: String);");
    u.Routine<&ClipBoard_HasText>("Function ClipBoard_HasText:Boolean;");
    u.Routine<&ClipBoard_HasFormat>("function ClipBoard_HasFormat(const FormatName: String): Boolean;");
    u.Routine<&ClipBoardCopyOf>("procedure ClipBoard_Copy(const FormatName: String; Stream: TStream);");
    u.Routine<&ClipBoardPasteOf>("function ClipBoard_Paste(const FormatName: String; Stream: TStream): Boolean;");
    u.Routine<&AppGetParamStr>("function AppGetParamStr(Const Index: Integer): string;");
    u.Routine<&AppGetParamCount>("function AppGetParamCount: Integer;");

    // The global itself: a script reads whatever object the kernel unit keeps there.
    u.Variable("OpSystem", "TOPSYSTEM", &OpSystem);

    // The string lists several routines here fill, first named by this unit: their public members.
    using S = TStrings;
    // Neither a constructor nor a destructor is among these lines: they cover work on a list that
    // the script already holds.
    auto& strings = u.Class<S>();
    strings.Method<&S::Add>("function Add(const S: string): Integer; virtual;");
    strings.Method<&S::AddObject>("function AddObject(const S: string; AObject: TObject): Integer; virtual;");
    strings.Method<&S::IndexOf>("function IndexOf(const S: string): Integer; virtual;");
    strings.Method<&S::IndexOfName>("function IndexOfName(const Name: string): Integer;");
    strings.Method<&S::IndexOfObject>("function IndexOfObject(AObject: TObject): Integer;");
    // Members that take a bare position, a stream or another list go through the adapters above,
    // and the rest are bound straight to the class. A new member that takes a position needs an
    // adapter with CheckStringsIndex too, or the index reaches the list unchecked.
    strings.Method<&AddStringsOf>("procedure AddStrings(Strings: TStrings); virtual;");
    strings.Method<&S::Append>("procedure Append(const S: string);");
    strings.Method<&S::Assign>("procedure Assign(Source: TPersistent); override;");
    strings.Method<&S::BeginUpdate>("procedure BeginUpdate;");
    strings.Method<&S::Clear>("procedure Clear; virtual;");
    strings.Method<&DeleteOf>("procedure Delete(Index: Integer); virtual;");
    strings.Method<&S::EndUpdate>("procedure EndUpdate;");
    strings.Method<&ExchangeOf>("procedure Exchange(Index1, Index2: Integer); virtual;");
    strings.Method<&InsertOf>("procedure Insert(Index: Integer; const S: string); virtual;");
    strings.Method<&InsertObjectOf>(
        "procedure InsertObject(Index: Integer; const S: string; AObject: TObject); virtual;");
    strings.Method<&LoadStringsFromStreamOf>("procedure LoadFromStream(Stream: TStream); virtual;");
    strings.Method<&MoveOf>("procedure Move(CurIndex, NewIndex: Integer); virtual;");
    strings.Method<&SaveStringsToStreamOf>("procedure SaveToStream(Stream: TStream); virtual;");
    // A null setter makes the property read-only; a script changes the count only by adding,
    // removing or loading strings.
    strings.Property<&S::Count, nullptr>("Count", "Integer");
    strings.Property<&S::CommaText, &S::SetCommaText>("CommaText", "string");
    strings.Property<&S::DelimitedText, &S::SetDelimitedText>("DelimitedText", "string");
    strings.Property<&S::Text, &S::SetText>("Text", "string");
    // The third template argument names the member that tells how many places there are, which
    // goes with properties addressed by position. The null setter keeps Names read-only, while
    // Objects, ValueFromIndex and Strings below can also be written.
    strings.IndexedProperty<&S::Names, nullptr, &S::Count>("Property Names[Index: Integer]:string; Default;");
    strings.IndexedProperty<&S::Objects, &S::PutObject, &S::Count>(
        "Property Objects[Index: Integer]:TObject; Default;");
    // Addressed by name and not by position, so no count member is given here.
    strings.IndexedProperty<&S::Values, &S::SetValues>("Property Values[const Name: string]:string; Default;");
    strings.IndexedProperty<&S::ValueFromIndex, &S::SetValueFromIndex, &S::Count>(
        "Property ValueFromIndex[Index: Integer]:string; Default;");
    strings.IndexedProperty<&S::Strings, &S::Put, &S::Count>("Property Strings[Index: Integer]:string; Default;");
}

void CommonWinFunctions_impInitialization()
{
    // The function itself is passed, not its result, which leaves it to RunBindingUnit to call it
    // with the unit to fill.
    RunBindingUnit("CommonWinFunctions_imp", RegisterCommonWinFunctions);
}

void CommonWinFunctions_impFinalization()
{
    // The name has to match the one given at start-up, so a rename must change both strings.
    FinishBindingUnit("CommonWinFunctions_imp");
}

} // namespace vx

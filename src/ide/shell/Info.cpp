#include "ide/shell/Info.h"

#include "engine/base/GLCrossPlatform.h"
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "rtl/SysUtils.h"

namespace vx {

namespace {

// The pixel-format flags the driver-kind and buffer labels read.
constexpr uint32_t PFD_DOUBLEBUFFER = 0x1;
constexpr uint32_t PFD_STEREO = 0x2;
constexpr uint32_t PFD_GENERIC_FORMAT = 0x40;
constexpr uint32_t PFD_GENERIC_ACCELERATED = 0x1000;
constexpr uint32_t PFD_SWAP_EXCHANGE = 0x200;
constexpr uint32_t PFD_SWAP_COPY = 0x400;

const char* const kRegistryBase = "https://www.khronos.org/projects/ogl-sample/registry/";
const char* const kHardwareBase = "https://opengl.gpuinfo.org/hardware/extsupport.php?extension=";

// What a pixel-format descriptor gives the dialog, made from the buffer's context: its surface's double
// buffering and stereo, the generic-format bit for a software rasteriser, no swap flags, reserved byte 0.
struct TContextFormat {
    uint32_t Flags = 0;
    uint8_t Reserved = 0;
};

// glGetString reads the current context and gives null on failure, for instance with no context.
// Null becomes an empty text here, as building a std::string from a null pointer is undefined.
std::string GLText(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? std::string(text) : std::string();
}

// Looks for the name anywhere in the renderer text, since drivers add details around it. The match
// is case-sensitive, and an empty renderer text matches none.
bool IsSoftwareRasteriser(const std::string& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

// Builds the flags from what the buffer reports and from the renderer's name. A double-buffered
// context without stereo on llvmpipe gives 0x1 | 0x40 = 0x41.
TContextFormat DescribeContextFormat(TGLStageBuffer* buffer, const std::string& renderer)
{
    TContextFormat format;
    if (buffer->LimitOf(limDoubleBuffer) != 0)
        format.Flags |= PFD_DOUBLEBUFFER;
    if (buffer->LimitOf(limStereo) != 0)
        format.Flags |= PFD_STEREO;
    if (IsSoftwareRasteriser(renderer))
        format.Flags |= PFD_GENERIC_FORMAT;
    return format;
}

// Puts a fixed title and a named value label side by side and returns only the value label, which
// the fill writes later. Rows are 20 pixels apart starting at 8, so row 11 sits at 8 + 11 * 20 =
// 228. The form owns both labels while the page is their parent, so the caller deletes neither.
TLabel* AddLabel(TInfoForm* form, TTabSheet* page, const std::string& name, const std::string& caption, int row)
{
    auto* title = new TLabel(form);
    title->SetParent(page);
    title->SetBounds(8, 8 + row * 20, 150, 16);
    title->SetCaption(caption);
    auto* value = new TLabel(form);
    value->SetName(name);
    value->SetParent(page);
    value->SetBounds(160, 8 + row * 20, 300, 16);
    value->SetCaption("???");
    return value;
}

// The text up to the first c and the rest after it; all of the text and "" without one.
std::pair<std::string, std::string> SplitAt(const std::string& text, char c)
{
    const size_t at = text.find(c);
    if (at == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, at), text.substr(at + 1)};
}

} // namespace

// Walks the text with from as the start of the next entry. For "GL_A GL_B" the blank at 4 yields
// "GL_A" and moves from to 5, then the rest yields "GL_B". A trailing blank adds nothing, but two
// blanks in a row add an empty entry, which the list handlers treat as no selection.
std::vector<std::string> SplitExtensionList(std::string extensions)
{
    std::vector<std::string> list;
    size_t from = 0;
    while (from < extensions.size()) {
        const size_t blank = extensions.find(' ', from);
        if (blank != std::string::npos) {
            list.push_back(extensions.substr(from, blank - from));
            from = blank + 1;
        } else {
            list.push_back(extensions.substr(from, 254));
            from += 255;
        }
    }
    return list;
}

// Splits only at the first two underscores, so later ones stay in the name:
// "GL_EXT_texture_object" gives the vendor "EXT" and the name "texture_object", and the address
// ends in "EXT/texture_object.txt". The prefix has to match exactly, so "GLU" gives an empty text,
// which ExtensionsDblClick takes as nothing to open.
std::string ExtensionRegistryAddress(const std::string& extension)
{
    const auto [prefix, rest] = SplitAt(extension, '_');
    if (prefix != "GL" && prefix != "WGL" && prefix != "GLX")
        return std::string();
    const auto [vendor, name] = SplitAt(rest, '_');
    return kRegistryBase + vendor + "/" + name + ".txt";
}

std::string ExtensionHardwareAddress(const std::string& extension)
{
    return kHardwareBase + extension;
}

TInfoForm::TInfoForm(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("InfoForm");
        SetCaption("OpenGL Driver Info");
        SetBorderStyle(bsDialog);
        SetPosition(poScreenCenter);
        SetClientWidth(480);
        SetClientHeight(330);
        // The form sees keys before the focused control does, so FormKeyPress gets Escape even
        // while the extension list has the focus.
        SetKeyPreview(true);
        PageControl = new TPageControl(this);
        PageControl->SetName("PageControl");
        PageControl->SetParent(this);
        PageControl->SetBounds(4, 4, 472, 284);
        auto page = [this](const char* name, const char* caption) {
            auto* sheet = new TTabSheet(this);
            sheet->SetName(name);
            sheet->SetPageControl(PageControl);
            sheet->SetCaption(caption);
            return sheet;
        };
        TTabSheet* common = page("TabSheet1", "Common");
        VendorLabel = AddLabel(this, common, "VendorLabel", "OpenGL vendor :", 0);
        RendererLabel = AddLabel(this, common, "RendererLabel", "Renderer :", 1);
        AccLabel = AddLabel(this, common, "AccLabel", "Acceleration :", 2);
        VersionLabel = AddLabel(this, common, "VersionLabel", "Version Info :", 3);
        DoubleLabel = AddLabel(this, common, "DoubleLabel", "Double buffered :", 4);
        CopyLabel = AddLabel(this, common, "CopyLabel", "Buffer switch mode :", 5);
        StereoLabel = AddLabel(this, common, "StereoLabel", "Stereo enabled :", 6);
        TTabSheet* depths = page("TabSheet2", "Buffer and pixel depths");
        ColorLabel = AddLabel(this, depths, "ColorLabel", "Color buffer :", 0);
        DepthLabel = AddLabel(this, depths, "DepthLabel", "Depth buffer :", 1);
        StencilLabel = AddLabel(this, depths, "StencilLabel", "Stencil buffer :", 2);
        AccumLabel = AddLabel(this, depths, "AccumLabel", "Accumulation buffer :", 3);
        AuxLabel = AddLabel(this, depths, "AuxLabel", "Auxilliary buffers :", 4);
        SubLabel = AddLabel(this, depths, "SubLabel", "Subpixels :", 5);
        OverlayLabel = AddLabel(this, depths, "OverlayLabel", "supported overlays :", 6);
        UnderlayLabel = AddLabel(this, depths, "UnderlayLabel", "supported underlays :", 7);
        TTabSheet* limits = page("TabSheet3", "Maximum values");
        ClipLabel = AddLabel(this, limits, "ClipLabel", "Clip planes :", 0);
        EvalLabel = AddLabel(this, limits, "EvalLabel", "Evaluation order :", 1);
        LightLabel = AddLabel(this, limits, "LightLabel", "Light sources :", 2);
        ListLabel = AddLabel(this, limits, "ListLabel", "List nesting :", 3);
        ModelLabel = AddLabel(this, limits, "ModelLabel", "Modelview stack :", 4);
        NameLabel = AddLabel(this, limits, "NameLabel", "Name stack :", 5);
        PixelLabel = AddLabel(this, limits, "PixelLabel", "Pixel map table:", 6);
        ProjLabel = AddLabel(this, limits, "ProjLabel", "Projection stack :", 7);
        TexSizeLabel = AddLabel(this, limits, "TexSizeLabel", "Texture size:", 8);
        TexStackLabel = AddLabel(this, limits, "TexStackLabel", "Texture stack :", 9);
        ViewLabel = AddLabel(this, limits, "ViewLabel", "Viewport Dimensions :", 10);
        TexUnitsLabel = AddLabel(this, limits, "TexUnitsLabel", "Texture units :", 11);
        TTabSheet* extensions = page("TabSheet4", "Supported extensions");
        Extensions = new TListBox(this);
        Extensions->SetName("Extensions");
        Extensions->SetParent(extensions);
        Extensions->SetBounds(4, 4, 456, 246);
        Extensions->SetHint("Double-click and extension to go to its OpenGL Extension registry page");
        Extensions->SetShowHint(true);
        Extensions->OnClick = MakeMethod<&TInfoForm::ExtensionsClick>(this);
        Extensions->OnDblClick = MakeMethod<&TInfoForm::ExtensionsDblClick>(this);
        Extensions->OnKeyPress = MakeMethod<&TInfoForm::ExtensionsKeyPress>(this);
        // The menu is built here but not attached to the list; ExtensionsClick attaches it and
        // writes both item captions once an extension is selected.
        PMWebLink = new TPopupMenu(this);
        PMWebLink->SetName("PMWebLink");
        MIRegistryLink = new TMenuItem(this);
        MIRegistryLink->SetName("MIRegistryLink");
        MIRegistryLink->SetOnClick(MakeMethod<&TInfoForm::ExtensionsDblClick>(this));
        PMWebLink->Items()->Add(MIRegistryLink);
        MIDBLink = new TMenuItem(this);
        MIDBLink->SetName("MIDBLink");
        MIDBLink->SetOnClick(MakeMethod<&TInfoForm::MIDBLinkClick>(this));
        PMWebLink->Items()->Add(MIDBLink);
        CloseButton = new TButton(this);
        CloseButton->SetName("CloseButton");
        CloseButton->SetParent(this);
        CloseButton->SetCaption("&Close");
        CloseButton->SetBounds(396, 296, 80, 26);
        CloseButton->OnClick = MakeMethod<&TInfoForm::CloseButtonClick>(this);
        OnKeyPress = MakeMethod<&TInfoForm::FormKeyPress>(this);
        SetOnClose(MakeMethod<&TInfoForm::FormClose>(this));
        OnCreate = MakeMethod<&TInfoForm::FormCreate>(this);
    });
}

void TInfoForm::FormCreate(TObject*)
{
    PageControl->SetActivePage(PageControl->Pages(0));
}

// A form takes one call: the caption is extended rather than replaced and the extensions are added
// to the list, so a second call would repeat both.
void TInfoForm::FillFromBuffer(TGLStageBuffer* Buffer)
{
    // Set first because SetLimitLabel reads the limits through it.
    buffer_ = Buffer;
    // Stays empty when the owner is null or not a component, and the caption then ends in "in )".
    std::string ownerName;
    if (auto* owner = dynamic_cast<TComponent*>(Buffer->GetOwner()))
        ownerName = owner->Name();
    SetCaption(Caption() + " (current context in " + ownerName + ")");
    VendorLabel->SetCaption(GLText(GL_VENDOR));
    const std::string renderer = GLText(GL_RENDERER);
    RendererLabel->SetCaption(renderer);
    VersionLabel->SetCaption(GLText(GL_VERSION));
    const TContextFormat format = DescribeContextFormat(Buffer, renderer);
    // Only the two generic bits decide the driver kind: 0x41 & 0x1040 = 0x40 reads as the generic
    // software driver, while a context with neither bit leaves 0 and reads as an installable
    // client driver.
    switch (format.Flags & (PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED)) {
    case 0:
        AccLabel->SetCaption("Installable Client Driver");
        break;
    case PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED:
        AccLabel->SetCaption("Mini-Client Driver");
        break;
    case PFD_GENERIC_FORMAT:
        AccLabel->SetCaption("Generic Software Driver");
        break;
    default:
        break;
    }
    Extensions->Items()->BeginUpdate();
    for (const std::string& extension : SplitExtensionList(GLText(GL_EXTENSIONS)))
        Extensions->Items()->Add(extension);
    Extensions->Items()->EndUpdate();
    if ((format.Flags & PFD_DOUBLEBUFFER) != 0) {
        DoubleLabel->SetCaption("yes");
        // Collects the swap bits that are set, joined by a comma when both are; with neither, the
        // label reads "no info available".
        std::string mode;
        if ((format.Flags & PFD_SWAP_EXCHANGE) != 0)
            mode = "exchange";
        if ((format.Flags & PFD_SWAP_COPY) != 0)
            mode += mode.empty() ? "copy" : ", copy";
        CopyLabel->SetCaption(mode.empty() ? "no info available" : mode);
    } else {
        DoubleLabel->SetCaption("no");
        CopyLabel->SetCaption("n/a");
    }
    StereoLabel->SetCaption((format.Flags & PFD_STEREO) != 0 ? "yes" : "no");
    const char* colourFormat = "red: %d,  green: %d,  blue: %d,  alpha: %d  bits";
    ColorLabel->SetCaption(Format(colourFormat, {Buffer->LimitOf(limRedBits), Buffer->LimitOf(limGreenBits),
                                                 Buffer->LimitOf(limBlueBits), Buffer->LimitOf(limAlphaBits)}));
    DepthLabel->SetCaption(Format("%d bits", {Buffer->LimitOf(limDepthBits)}));
    StencilLabel->SetCaption(Format("%d bits", {Buffer->LimitOf(limStencilBits)}));
    AccumLabel->SetCaption(
        Format(colourFormat, {Buffer->LimitOf(limAccumRedBits), Buffer->LimitOf(limAccumGreenBits),
                              Buffer->LimitOf(limAccumBlueBits), Buffer->LimitOf(limAccumAlphaBits)}));
    SetLimitLabel(AuxLabel, limAuxBuffers);
    SetLimitLabel(SubLabel, limSubpixelBits);
    OverlayLabel->SetCaption(IntToStr(format.Reserved & 7));
    UnderlayLabel->SetCaption(IntToStr(format.Reserved >> 3));
    SetLimitLabel(ClipLabel, limClipPlanes);
    SetLimitLabel(EvalLabel, limEvalOrder);
    SetLimitLabel(LightLabel, limLights);
    SetLimitLabel(ListLabel, limListNesting);
    SetLimitLabel(ModelLabel, limModelViewStack);
    SetLimitLabel(ViewLabel, limViewportDims);
    SetLimitLabel(NameLabel, limNameStack);
    SetLimitLabel(PixelLabel, limPixelMapTable);
    SetLimitLabel(ProjLabel, limProjectionStack);
    SetLimitLabel(TexSizeLabel, limTextureSize);
    SetLimitLabel(TexStackLabel, limTextureStack);
    SetLimitLabel(TexUnitsLabel, limNbTextureUnits);
}

void TInfoForm::SetLimitLabel(TLabel* Label, TLimitType Limit)
{
    Label->SetCaption(IntToStr(buffer_->LimitOf(Limit)));
}

void TInfoForm::FormKeyPress(TObject*, char& Key)
{
    if (Key == '\x1b') {
        // Clearing the key marks it as handled, so no control acts on the Escape as well.
        Key = 0;
        Close();
    }
}

// caFree makes the form delete itself once closed, whether by Escape or by the button. Nothing may
// use the pointer after that, which is why ShowInfoForm has no delete after showing.
void TInfoForm::FormClose(TObject*, TCloseAction& Action)
{
    Action = caFree;
}

void TInfoForm::CloseButtonClick(TObject*)
{
    Close();
}

// Gives an empty text when nothing is selected (index -1) or the index lies beyond the list, so
// callers test one condition before using the result.
std::string TInfoForm::SelectedExtension() const
{
    const int32_t index = Extensions->ItemIndex();
    if (index < 0 || index >= Extensions->Count())
        return std::string();
    return Extensions->Items()->Strings(index);
}

// Keeps the context menu in step with the selection: without an extension the menu is detached, so
// its items can't be reached with a stale name. The items' handlers read the selection again and
// don't rely on the captions.
void TInfoForm::ExtensionsClick(TObject*)
{
    const std::string extension = SelectedExtension();
    if (extension.empty()) {
        Extensions->SetPopupMenu<TPopupMenu>(nullptr);
        return;
    }
    Extensions->SetPopupMenu(PMWebLink);
    MIRegistryLink->SetCaption("View OpenGL Extension Registry for " + extension);
    MIDBLink->SetCaption("View OpenGL Hardware Database for " + extension);
}

// A typed character can move the selection, so the menu is updated as for a click. The key is left
// unchanged.
void TInfoForm::ExtensionsKeyPress(TObject* Sender, char&)
{
    ExtensionsClick(Sender);
}

void TInfoForm::ExtensionsDblClick(TObject*)
{
    const std::string extension = SelectedExtension();
    if (extension.empty())
        return;
    const std::string address = ExtensionRegistryAddress(extension);
    if (!address.empty())
        OpenDocument(address);
}

void TInfoForm::MIDBLinkClick(TObject*)
{
    const std::string extension = SelectedExtension();
    if (!extension.empty())
        OpenDocument(ExtensionHardwareAddress(extension));
}

// The form has no owner, so this function has to delete it if the fill throws; once it is shown,
// FormClose takes that over. A modal call returns after the dialog is closed, a modeless one at
// once with the dialog still open.
void ShowInfoForm(TGLStageBuffer* aSceneBuffer, bool Modal)
{
    auto* form = new TInfoForm(nullptr);
    try {
        form->FillFromBuffer(aSceneBuffer);
    } catch (...) {
        delete form;
        throw;
    }
    if (Modal)
        form->ShowModal();
    else
        form->Show();
}

// Registers a function rather than a form, so each request creates a fresh dialog;
// InfoFinalization puts null in its place.
void InfoInitialization()
{
    RegisterInfoForm(ShowInfoForm);
}

void InfoFinalization()
{
    RegisterInfoForm(nullptr);
}

} // namespace vx

// Dialogs (the forms side): the common dialogs as components (open and save, colour, font), shown by the active
// widget set (the toolkit's own widget dialogs, never the desktop's, so that they look the same everywhere and
// tests can drive them). The toolkit's start-up also makes MessageDlg, MessageBox, ShowMessage, InputBox and
// InputQuery (rtl/Dialogs.h) its dialogs; programs without a toolkit keep the headless services.
#pragma once

#include "forms/Controls.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/Dialogs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {

// Base of the dialogs: Execute shows the dialog modally and tells whether the user confirmed it.
class TCommonDialog : public TComponent {
    VX_CLASS(TCommonDialog, TComponent)
public:
    explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p);

    // The dialog over the application's active window; False at once without a toolkit.
    bool Execute() { return Execute(0); }
    // The dialog over the window parentWnd names (the active one when it names none).
    virtual bool Execute(HWND parentWnd) = 0;

    int32_t HelpContext() const { return helpContext_; }
    void SetHelpContext(int32_t value) { helpContext_ = value; }

    TNotifyEvent OnShow;
    TNotifyEvent OnClose;

private:
    int32_t helpContext_ = 0;
};

enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden
};
VX_ENUM_TYPE(TOpenOption, "ofReadOnly", "ofOverwritePrompt", "ofHideReadOnly", "ofNoChangeDir", "ofShowHelp",
             "ofNoValidate", "ofAllowMultiSelect", "ofExtensionDifferent", "ofPathMustExist", "ofFileMustExist",
             "ofCreatePrompt", "ofShareAware", "ofNoReadOnlyReturn", "ofNoTestFileCreate", "ofNoNetworkButton",
             "ofNoLongNames", "ofOldStyleDialog", "ofNoDereferenceLinks", "ofEnableIncludeNotify", "ofEnableSizing",
             "ofDontAddToRecent", "ofForceShowHidden")
using TOpenOptions = TSet<TOpenOption>;
VX_SET_TYPE(TOpenOptions, TOpenOption)

// One entry of a dialog filter: its description and its masks separated by ";".
struct TFilterEntry {
    std::string Description;
    std::string Masks;
};
// The pairs of "Description|*.a;*.b|Description2|*.c"; a description without masks is left out.
std::vector<TFilterEntry> ParseDialogFilter(const std::string& filter);

// Chooses files to open. Filter holds pairs "Description|masks"; FilterIndex counts them from 1 and tells, after
// Execute, which one the user chose. DefaultExt (without dot) is appended to a name typed without extension.
class TOpenDialog : public TCommonDialog {
    VX_CLASS(TOpenDialog, TCommonDialog)
public:
    explicit TOpenDialog(TComponent* owner);
    static void Publish(TPublisher& p);

    using TCommonDialog::Execute;
    bool Execute(HWND parentWnd) override;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value) { fileName_ = value; }
    // Every file chosen (one unless ofAllowMultiSelect).
    TStrings* Files() { return &files_; }
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& value) { filter_ = value; }
    int32_t FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int32_t value) { filterIndex_ = value; }
    const std::string& DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const std::string& value) { defaultExt_ = value; }
    const std::string& InitialDir() const { return initialDir_; }
    void SetInitialDir(const std::string& value) { initialDir_ = value; }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }
    TOpenOptions Options() const { return options_; }
    void SetOptions(TOpenOptions value) { options_ = value; }
    // Saving: the chosen name may be new, and an existing one is confirmed when ofOverwritePrompt is set.
    virtual bool ForSaving() const { return false; }

private:
    std::string fileName_;
    TStringList files_;
    std::string filter_;
    int32_t filterIndex_ = 1;
    std::string defaultExt_;
    std::string initialDir_;
    std::string title_;
    TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
};

class TSaveDialog : public TOpenDialog {
    VX_CLASS(TSaveDialog, TOpenDialog)
public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
    bool ForSaving() const override { return true; }
};

enum TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor };
VX_ENUM_TYPE(TColorDialogOption, "cdFullOpen", "cdPreventFullOpen", "cdShowHelp", "cdSolidColor", "cdAnyColor")
using TColorDialogOptions = TSet<TColorDialogOption>;
VX_SET_TYPE(TColorDialogOptions, TColorDialogOption)

// Chooses a colour; Color is the one shown first and, after a confirmed Execute, the one chosen (as RGB).
class TColorDialog : public TCommonDialog {
    VX_CLASS(TColorDialog, TCommonDialog)
public:
    explicit TColorDialog(TComponent* owner) : TCommonDialog(owner) {}
    static void Publish(TPublisher& p);

    using TCommonDialog::Execute;
    bool Execute(HWND parentWnd) override;

    TColor Color() const { return color_; }
    void SetColor(TColor value) { color_ = value; }
    TColorDialogOptions Options() const { return options_; }
    void SetOptions(TColorDialogOptions value) { options_ = value; }
    // The colour's alpha, offered beside it and taken back only when AlphaChannel is set (the 32-bit colours).
    bool AlphaChannel() const { return alphaChannel_; }
    void SetAlphaChannel(bool value) { alphaChannel_ = value; }
    uint8_t Alpha() const { return alpha_; }
    void SetAlpha(uint8_t value) { alpha_ = value; }

private:
    TColor color_ = clBlack;
    TColorDialogOptions options_;
    bool alphaChannel_ = false;
    uint8_t alpha_ = 0xFF;
};

enum TFontDialogOption {
    fdAnsiOnly,
    fdTrueTypeOnly,
    fdEffects,
    fdFixedPitchOnly,
    fdForceFontExist,
    fdNoFaceSel,
    fdNoOEMFonts,
    fdNoSimulations,
    fdNoSizeSel,
    fdNoStyleSel,
    fdNoVectorFonts,
    fdShowHelp,
    fdWysiwyg,
    fdLimitSize,
    fdScalableOnly,
    fdApplyButton
};
VX_ENUM_TYPE(TFontDialogOption, "fdAnsiOnly", "fdTrueTypeOnly", "fdEffects", "fdFixedPitchOnly", "fdForceFontExist",
             "fdNoFaceSel", "fdNoOEMFonts", "fdNoSimulations", "fdNoSizeSel", "fdNoStyleSel", "fdNoVectorFonts",
             "fdShowHelp", "fdWysiwyg", "fdLimitSize", "fdScalableOnly", "fdApplyButton")
using TFontDialogOptions = TSet<TFontDialogOption>;
VX_SET_TYPE(TFontDialogOptions, TFontDialogOption)

// Chooses a font: Font is shown first (its name through the font-name substitutes) and, after a confirmed
// Execute, holds the family, size and style chosen; its colour stays.
class TFontDialog : public TCommonDialog {
    VX_CLASS(TFontDialog, TCommonDialog)
public:
    explicit TFontDialog(TComponent* owner) : TCommonDialog(owner) {}
    static void Publish(TPublisher& p);

    using TCommonDialog::Execute;
    bool Execute(HWND parentWnd) override;

    TFont* Font() { return &font_; }
    void SetFont(TFont* value) { font_.Assign(value); }
    TFontDialogOptions Options() const { return options_; }
    void SetOptions(TFontDialogOptions value) { options_ = value; }

private:
    TFont font_;
    TFontDialogOptions options_{fdEffects};
};

// CR LF, lone CR and lone LF each become one LF.
std::string NormalizeLineBreaks(const std::string& text);

} // namespace vx

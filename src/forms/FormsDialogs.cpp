/*
 * Holds the toolkit-independent part of the common dialogs: two text helpers, the published
 * properties and the class registration. Execute draws nothing itself; it hands the dialog object
 * to the current widget set and returns that answer unchanged. The unit's start-up routine
 * registers the four concrete dialog classes, and its counterpart takes them out again.
 */
#include "forms/FormsDialogs.h"

#include "forms/Forms.h"
#include "forms/FormsUnitSections.h"

#include "forms/WidgetSet.h"

#include "rtl/SysUtils.h"

#include <utility>

namespace vx {

// Turns CR LF pairs and lone CRs into single LFs; an LF already there is copied as it is. The
// result is never longer than the input, so the one reserve is enough.
std::string NormalizeLineBreaks(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result += '\n';
            // Skips the LF of a CR LF pair, which would otherwise give a second line break: a, CR,
            // LF, b becomes a, LF, b. The bound check comes first because a CR may be the last
            // character.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else
            result += text[i];
    }
    return result;
}

// ---- TCommonDialog ---------------------------------------------------------------------------------------------

void TCommonDialog::Publish(TPublisher& p)
{
    p.Property("HelpContext", &TCommonDialog::HelpContext, &TCommonDialog::SetHelpContext).Default(0);
    p.Property("OnClose", &TCommonDialog::OnClose);
    p.Property("OnShow", &TCommonDialog::OnShow);
}

// ---- File dialogs ----------------------------------------------------------------------------------------------

std::vector<TFilterEntry> ParseDialogFilter(const std::string& filter)
{
    // Reads description and mask pairs from left to right. For "Text|*.txt|All|*.*" the first pass
    // finds bar 4 and end 10, takes "Text" and "*.txt", and goes on at 11.
    std::vector<TFilterEntry> entries;
    size_t pos = 0;
    while (pos < filter.size()) {
        const size_t bar = filter.find('|', pos);
        // A trailing description without a bar has no masks and is dropped; an empty filter gives
        // an empty list.
        if (bar == std::string::npos)
            break;
        const size_t end = filter.find('|', bar + 1);
        TFilterEntry entry;
        entry.Description = filter.substr(pos, bar - pos);
        entry.Masks = Trim(filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1));
        // Pairs whose masks are blank after trimming are left out, so the list can be shorter than
        // the filter text suggests.
        if (!entry.Masks.empty())
            entries.push_back(std::move(entry));
        // No further bar means that this pair ran to the end of the text.
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return entries;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}

void TOpenDialog::Publish(TPublisher& p)
{
    p.Property("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt);
    p.Property("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName);
    p.Property("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter);
    p.Property("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex).Default(1);
    p.Property("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir);
    // The default is passed as the set's bit mask, not as a set.
    p.Property("Options", &TOpenDialog::Options, &TOpenDialog::SetOptions)
        .Default(TOpenOptions{ofHideReadOnly, ofEnableSizing}.Bits());
    p.Property("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle);
}

bool TOpenDialog::Execute(HWND parentWnd)
{
    return WidgetSet().ExecuteDialog(*this, parentWnd);
}

// ---- TColorDialog ----------------------------------------------------------------------------------------------

void TColorDialog::Publish(TPublisher& p)
{
    p.Property("Color", &TColorDialog::Color, &TColorDialog::SetColor).Type("TColor").Default(clBlack);
    p.Property("Options", &TColorDialog::Options, &TColorDialog::SetOptions).Default(0);
}

bool TColorDialog::Execute(HWND parentWnd)
{
    return WidgetSet().ExecuteDialog(*this, parentWnd);
}

// ---- TFontDialog -----------------------------------------------------------------------------------------------

void TFontDialog::Publish(TPublisher& p)
{
    p.Property("Font", &TFontDialog::Font, &TFontDialog::SetFont);
    p.Property("Options", &TFontDialog::Options, &TFontDialog::SetOptions)
        .Default(TFontDialogOptions{fdEffects}.Bits());
}

bool TFontDialog::Execute(HWND parentWnd)
{
    return WidgetSet().ExecuteDialog(*this, parentWnd);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void DialogsInitialization()
{
    RegisterClass(TOpenDialog::StaticClass());
    RegisterClass(TSaveDialog::StaticClass());
    RegisterClass(TColorDialog::StaticClass());
    RegisterClass(TFontDialog::StaticClass());
}

void DialogsFinalization()
{
    // Unregisters in the reverse order of DialogsInitialization; a class added there needs its
    // line here too.
    UnRegisterClass(TFontDialog::StaticClass());
    UnRegisterClass(TColorDialog::StaticClass());
    UnRegisterClass(TSaveDialog::StaticClass());
    UnRegisterClass(TOpenDialog::StaticClass());
}

} // namespace vx

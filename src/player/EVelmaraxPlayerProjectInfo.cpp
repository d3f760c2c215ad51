/*
 * Shows a read-only text box in one of two modes, about the project or about its current world.
 * ShowInfo stores the project and the mode, then FillInfo rebuilds the text from them, and the box
 * opens modally. The project is not owned: the form asks to be told of its destruction and drops
 * the pointer in Notification. Project details come from the global vProjectFileHeader, and only
 * the world details are read through the stored pointer.
 */
#include "player/EVelmaraxPlayerProjectInfo.h"

#include "kernel/SProjectAndWorld.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"

#include <string>

namespace vx {

TProjectInfo* ProjectInfo = nullptr;

namespace {

// TColor keeps blue in the high byte, so the first is a pale green and the second a pale blue.
constexpr TColor kWorldInfoColour = 14286771;   // $00D9FFB3
constexpr TColor kProjectInfoColour = 16767449; // $00FFD9D9

// A line built in a short string of that many characters.
std::string Cut(std::string text, size_t length)
{
    // The limit includes the label. The version label takes 29 of its 34 characters, leaving 5,
    // enough for "3.200"; the name and author labels take 18 of 118, leaving 100.
    if (text.size() > length)
        text.resize(length);
    return text;
}

} // namespace

TProjectInfo::TProjectInfo(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("ProjectInfo");
        SetCaption("Project Information");
        SetBorderStyle(bsToolWindow);
        SetPosition(poScreenCenter);
        SetClientWidth(333);
        SetClientHeight(288);
        RichEdit1 = new TRichEdit(this);
        RichEdit1->SetName("RichEdit1");
        RichEdit1->SetParent(this);
        RichEdit1->SetBounds(8, 8, 317, 232);
        RichEdit1->SetReadOnly(true);
        RichEdit1->SetScrollBars(ssBoth);
        RichEdit1->SetColor(kWorldInfoColour);
        Button1 = new TButton(this);
        Button1->SetName("Button1");
        Button1->SetParent(this);
        Button1->SetCaption("Ok");
        Button1->SetModalResult(mrOk);
        Button1->SetBounds(129, 252, 75, 25);
    });
}

void TProjectInfo::ShowInfo(TVelmarProject* Project, bool CurrentWorld)
{
    // Returns before anything is changed, so the box does not open and a project kept earlier
    // stays.
    if (Project == nullptr)
        return;
    // The request made to the former project is withdrawn only when another one takes its place.
    if (project_ != nullptr && project_ != Project)
        project_->RemoveFreeNotification(this);
    project_ = Project;
    project_->FreeNotification(this);
    // Both fields must be set before FillInfo, which reads them, and the text must be ready before
    // ShowModal, which blocks until the box closes.
    currentWorld_ = CurrentWorld;
    SetCaption(CurrentWorld ? "Current World Informations" : "Project Informations");
    RichEdit1->SetColor(CurrentWorld ? kWorldInfoColour : kProjectInfoColour);
    FillInfo();
    ShowModal();
}

void TProjectInfo::Notification(TComponent* AComponent, TOperation Operation)
{
    TForm::Notification(AComponent, Operation);
    // Without this the next ShowInfo would call RemoveFreeNotification on a destroyed project.
    if (Operation == opRemove && AComponent == project_)
        project_ = nullptr;
}

void TProjectInfo::FillInfo()
{
    TStrings& lines = *RichEdit1->Lines();
    // Cleared before the nil check, so a project that has gone leaves an empty box and not its old
    // text.
    lines.Clear();
    if (project_ == nullptr)
        return;
    const TProjectFileHeader& header = vProjectFileHeader;
    const std::string version = "Build with Velmarax Version: " + header.ProgramVersion;
    lines.Add("");
    if (!currentWorld_) {
        lines.Add(Cut(version, 34));
        lines.Add("");
        lines.Add(Cut("Project Name:     " + header.Title, 118));
        lines.Add(Cut("Project Author:   " + header.Author, 118));
        lines.Add("Project Version:  " + std::to_string(header.ProjectVersion));
        lines.Add("");
        lines.Add("................ Project Description ..................");
        lines.Add("");
        lines.Add(header.Description);
        return;
    }
    // Unlike in project mode, the version line is not cut here.
    lines.Add(version);
    lines.Add("");
    // The index counts from 0: index 0 in a project of three worlds reads "World 1 of 3".
    lines.Add("World " + std::to_string(project_->CurrentWorld() + 1) + " of " +
              std::to_string(project_->WorldsCount()));
    // Any link of this chain may be nil; the labels are then still listed, with nothing after
    // them.
    TWorld* world = project_->World() != nullptr ? project_->World()->World() : nullptr;
    TVelmaraxWorldInfo* info = world != nullptr ? world->Information() : nullptr;
    lines.Add("World Name:     " + (info != nullptr ? info->WorldName : std::string()));
    lines.Add("World Author:   " + (info != nullptr ? info->WorldAuthorName : std::string()));
    lines.Add("World Version:  " + (info != nullptr ? std::to_string(info->WorldVersion) : std::string()));
    lines.Add("");
    lines.Add("................ World Description ..................");
    lines.Add("");
    lines.Add(info != nullptr ? info->Description : std::string());
}

} // namespace vx

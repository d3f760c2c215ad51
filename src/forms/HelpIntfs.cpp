/*
 * Routes help requests to the registered viewers. RegisterViewer puts each viewer in a slot of the
 * one manager. Keyword and contents requests then go through Choose, which may consult the
 * selector, while context, topic and raw calls go to the first viewer in registration order that
 * accepts. HelpIntfsInitialization must run before viewers register, and HelpIntfsFinalization
 * tells those still held to shut down.
 */
#include "forms/HelpIntfs.h"

#include "forms/FormsUnitSections.h"

#include <functional>
#include <vector>

namespace vx {

namespace {

IWinHelpTester* winHelpTester = nullptr;
THelpWindowSource vHelpWindowSource = nullptr;

class THelpManager : public IHelpManager, public IHelpSystem {
public:
    ~THelpManager() override { ShutDownViewers(); }

    int32_t Register(ICustomHelpViewer* viewer)
    {
        // The casts are made once here; a viewer without the extended or special interface gets
        // null there, and the requests test for that.
        slots_.push_back(
            {viewer, dynamic_cast<IExtendedHelpViewer*>(viewer), dynamic_cast<ISpecialWinHelpViewer*>(viewer)});
        // The number is the slot index plus one. Slots are emptied but never erased, so a number
        // is not used again.
        const int32_t number = static_cast<int32_t>(slots_.size());
        // The slot is already in place, so a viewer that calls Release from NotifyID finds it.
        viewer->NotifyID(number);
        return number;
    }

    int32_t Count() const
    {
        int32_t count = 0;
        for (const TSlot& slot : slots_)
            count += slot.Viewer != nullptr ? 1 : 0;
        return count;
    }

    // Each viewer still held leaves; one that releases itself meanwhile is not told twice.
    void ShutDownViewers()
    {
        for (TSlot& slot : slots_) {
            ICustomHelpViewer* viewer = slot.Viewer;
            // Emptied before the call, so Count already leaves the viewer out while it shuts down,
            // and a second pass finds nothing to tell.
            slot = {};
            if (viewer != nullptr)
                viewer->ShutDown();
        }
    }

    // IHelpManager
    HWND GetHandle() override
    {
        return vHelpWindowSource != nullptr ? vHelpWindowSource() : 0;
    }
    std::string GetHelpFile() override { return helpFile_; }
    void Release(int32_t viewerNumber) override
    {
        // Numbers out of range are ignored. Emptying the slot keeps the others in place: with
        // three viewers, releasing 2 leaves viewer 3 at index 2, and the next one registered
        // becomes 4.
        if (viewerNumber >= 1 && viewerNumber <= static_cast<int32_t>(slots_.size()))
            slots_[viewerNumber - 1] = {};
    }

    // IHelpSystem
    bool ShowHelp(const std::string& helpKeyword, const std::string& helpFileName) override
    {
        // Stored before any viewer is asked, so GetHelpFile already answers with this file during
        // the request.
        helpFile_ = helpFileName;
        const int32_t index = Choose([&](TSlot& slot) { return slot.Viewer->UnderstandsKeyword(helpKeyword) > 0; },
                                     [&](TSlot& slot) {
                                         // The caller owns the list, so it is freed here. Its
                                         // first string labels the viewer; a null or empty list
                                         // falls back to the viewer's name.
                                         std::unique_ptr<TStringList> strings(slot.Viewer->GetHelpStrings(helpKeyword));
                                         return strings != nullptr && strings->Count() > 0
                                                    ? strings->Strings(0)
                                                    : slot.Viewer->GetViewerName();
                                     },
                                     [&](TStrings* list) { return selector_->SelectKeyword(list); });
        if (index < 0)
            return false;
        slots_[index].Viewer->ShowHelp(helpKeyword);
        return true;
    }

    bool ShowContextHelp(int32_t contextID, const std::string& helpFileName) override
    {
        helpFile_ = helpFileName;
        // The first viewer in registration order wins; the selector has no say here.
        for (TSlot& slot : slots_) {
            if (slot.Extended != nullptr && slot.Extended->UnderstandsContext(contextID, helpFileName)) {
                slot.Extended->DisplayHelpByContext(contextID, helpFileName);
                return true;
            }
        }
        return false;
    }

    bool ShowTopicHelp(const std::string& topic, const std::string& helpFileName) override
    {
        helpFile_ = helpFileName;
        for (TSlot& slot : slots_) {
            if (slot.Extended != nullptr && slot.Extended->UnderstandsTopic(topic)) {
                slot.Extended->DisplayTopic(topic);
                return true;
            }
        }
        return false;
    }

    bool ShowTableOfContents() override
    {
        const int32_t index = Choose([](TSlot& slot) { return slot.Viewer->CanShowTableOfContents(); },
                                     [](TSlot& slot) { return slot.Viewer->GetViewerName(); },
                                     [&](TStrings* list) { return selector_->TableOfContents(list); });
        if (index < 0)
            return false;
        slots_[index].Viewer->ShowTableOfContents();
        return true;
    }

    void AssignHelpSelector(IHelpSelector* selector) override { selector_ = selector; }

    bool Hook(HWND handle, const std::string& helpFile, uint32_t command, intptr_t data) override
    {
        for (TSlot& slot : slots_) {
            if (slot.Special != nullptr && slot.Special->CallWinHelp(handle, helpFile, command, data))
                return true;
        }
        return false;
    }

private:
    struct TSlot {
        ICustomHelpViewer* Viewer = nullptr;
        IExtendedHelpViewer* Extended = nullptr;
        ISpecialWinHelpViewer* Special = nullptr;
    };

    // The slot index of the viewer that serves a request, -1 for none: the one viewer that takes it, else the
    // selector's choice among the lines (one per viewer number), else the first that takes it.
    int32_t Choose(const std::function<bool(TSlot&)>& takes, const std::function<std::string(TSlot&)>& line,
                   const std::function<int32_t(TStrings*)>& select)
    {
        // Remembers each answer, so viewers are asked once and the selector's choice can be
        // checked against it.
        std::vector<bool> taking(slots_.size(), false);
        int32_t first = -1;
        int32_t count = 0;
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].Viewer != nullptr && takes(slots_[i])) {
                taking[i] = true;
                if (first < 0)
                    first = static_cast<int32_t>(i);
                ++count;
            }
        }
        // With no taker first is still -1. Without a selector the earliest taker serves.
        if (count <= 1 || selector_ == nullptr)
            return first;
        TStringList lines;
        for (size_t i = 0; i < slots_.size(); ++i)
            lines.Add(taking[i] ? line(slots_[i]) : std::string());
        const int32_t chosen = select(&lines);
        if (chosen < 0 || chosen >= static_cast<int32_t>(slots_.size()) || !taking[chosen])
            return -1;
        return chosen;
    }

    std::vector<TSlot> slots_;
    std::string helpFile_;
    IHelpSelector* selector_ = nullptr;
};

std::unique_ptr<THelpManager>& Manager()
{
    static std::unique_ptr<THelpManager> manager;
    return manager;
}

} // namespace

IWinHelpTester* WinHelpTester()
{
    return winHelpTester;
}

void SetWinHelpTester(IWinHelpTester* tester)
{
    winHelpTester = tester;
}

int32_t RegisterViewer(ICustomHelpViewer* viewer, IHelpManager*& manager)
{
    // Cleared first, so a refused registration leaves the caller with null and the number 0.
    manager = nullptr;
    if (viewer == nullptr || Manager() == nullptr)
        return 0;
    // Filled before Register, because NotifyID runs inside it.
    manager = Manager().get();
    return Manager()->Register(viewer);
}

IHelpSystem* GetHelpSystem()
{
    return Manager().get();
}

int32_t HelpViewerCount()
{
    return Manager() != nullptr ? Manager()->Count() : 0;
}

void SetHelpWindowSource(THelpWindowSource source)
{
    vHelpWindowSource = source;
}

void HelpIntfsInitialization()
{
    Manager() = std::make_unique<THelpManager>();
}

void HelpIntfsFinalization()
{
    // Done while Manager() still answers, so a viewer may call GetHelpSystem from ShutDown; the
    // destructor then finds only empty slots.
    if (Manager() != nullptr)
        Manager()->ShutDownViewers();
    Manager().reset();
    winHelpTester = nullptr;
}

} // namespace vx

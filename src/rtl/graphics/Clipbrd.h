// Clipbrd: the program's clipboard. TClipboard reads and writes text, pictures, components and blocks of bytes
// under numbered formats; formats beyond the standard ones are registered by name.
//
// The data lives behind a backend: an in-memory one by default (programs and tests without a window system), the
// system clipboard once the forms layer installs its own. Text is UTF-8 both ways. A CF_BITMAP block holds a BMP
// file; a CF_COMPONENT block holds one binary component stream.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/Windows.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

// Standard format numbers.
inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_BITMAP = 2;
inline constexpr uint32_t CF_UNICODETEXT = 13;

// The number of a format known by name: the same number for the same name (ASCII case ignored), new names
// numbered from 0xC000 on; 0 for an empty name. Any thread.
uint32_t RegisterClipboardFormat(const std::string& name);
// The name a format was registered under, "CF_TEXT", "CF_BITMAP" or "CF_UNICODETEXT" for the standard ones,
// empty for an unknown number.
std::string ClipboardFormatName(uint32_t format);
// Every registered number, ascending.
std::vector<uint32_t> RegisteredClipboardFormats();

// The formats of pictures and components, registered when the unit starts ("Velmarax Picture",
// "Velmarax Component").
extern uint16_t CF_PICTURE;
extern uint16_t CF_COMPONENT;

// Where the clipboard's data lives. Text goes through GetText/SetText (format CF_TEXT to HasFormat); every other
// format is a block of bytes, handed over with its number and its name (ClipboardFormatName). Setting adds to
// what is there; Clear empties it.
class TClipboardBackend {
public:
    virtual ~TClipboardBackend() = default;
    virtual void Clear() = 0;
    virtual bool HasFormat(uint32_t format, const std::string& name) = 0;
    virtual std::string GetText() = 0;
    virtual void SetText(const std::string& text) = 0;
    // False when there is no block of that format.
    virtual bool GetBlock(uint32_t format, const std::string& name, std::vector<uint8_t>& data) = 0;
    virtual void SetBlock(uint32_t format, const std::string& name, const std::vector<uint8_t>& data) = 0;
};

// The clipboard of a program without a window system; thread-safe.
class TMemoryClipboardBackend : public TClipboardBackend {
public:
    void Clear() override;
    bool HasFormat(uint32_t format, const std::string& name) override;
    std::string GetText() override;
    void SetText(const std::string& text) override;
    bool GetBlock(uint32_t format, const std::string& name, std::vector<uint8_t>& data) override;
    void SetBlock(uint32_t format, const std::string& name, const std::vector<uint8_t>& data) override;

private:
    std::mutex lock_;
    bool hasText_ = false;
    std::string text_;
    std::map<uint32_t, std::vector<uint8_t>> blocks_;
};

// The installed backend; the in-memory one until another is installed. SetClipboardBackend(nullptr) goes back
// to it. The backend stays owned by the caller.
TClipboardBackend& ClipboardBackend();
void SetClipboardBackend(TClipboardBackend* backend);
TMemoryClipboardBackend& MemoryClipboardBackend();

// Each writing call opens the clipboard around itself; the first write inside the outermost Open/Close pair
// empties the clipboard, so that the formats written inside one pair stand together.
class TClipboard : public TPersistent {
    VX_CLASS(TClipboard, TPersistent)
public:
    TClipboard() = default;
    ~TClipboard() override;

    void Open();
    void Close();
    void Clear();

    bool HasFormat(uint32_t format);
    // The formats present, ascending: text as CF_TEXT and CF_UNICODETEXT, then the others.
    int32_t FormatCount();
    // An index outside 0..FormatCount - 1 raises EListError "List index out of bounds (%d)".
    uint16_t Formats(int32_t index);

    std::string AsText();
    void SetAsText(const std::string& text);
    // Copies the text into buffer (at most bufSize - 1 bytes and a terminating 0) and returns the bytes copied.
    int32_t GetTextBuf(char* buffer, int32_t bufSize);
    void SetTextBuf(const char* buffer);

    // A memory block with the data of format that stays the clipboard's (valid until this object changes the
    // clipboard, reads that format again or is destroyed), or 0 when there is none. Text comes with a
    // terminating 0.
    HGLOBAL GetAsHandle(uint32_t format);
    // Hands the block over: the clipboard takes its data under format and frees it.
    void SetAsHandle(uint32_t format, HGLOBAL value);

    // Writes the component and its owned children as one component stream under CF_COMPONENT.
    void SetComponent(TComponent* component);
    // Reads that stream (reader buffer 256): a new component, inserted into owner and placed under parent (its
    // SetParentComponent) when they are given; nil when the clipboard holds no component.
    TComponent* GetComponent(TComponent* owner, TComponent* parent);

    // A TPicture or TBitmap goes to CF_BITMAP as a BMP file (any other graphic as a bitmap of it); other sources
    // as TPersistent says.
    void Assign(TPersistent* source) override;

protected:
    // The CF_BITMAP picture into a TPicture or TBitmap.
    void AssignTo(TPersistent* dest) override;

private:
    // Empties the clipboard before the first write inside an open.
    void Adding();
    void SetBuffer(uint32_t format, const std::vector<uint8_t>& data);
    void FreeHandles();

    int32_t openCount_ = 0;
    bool emptied_ = false;
    std::map<uint32_t, HGLOBAL> handles_;
};

// The program's clipboard, made on the first call.
TClipboard* Clipboard();
// Installs another object as the program's clipboard and returns the one it replaced (nil when Clipboard was
// never called); the caller owns what it gets back.
TClipboard* SetClipboard(TClipboard* newClipboard);

} // namespace vx

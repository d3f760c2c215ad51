// TSRunOnce: keeps a program to one running instance. Placed on the program's main form, it makes the first copy
// listen for later ones; a later copy hands its command line to the first and ends at once, and the first hears
// it in OnOtherInstance and comes to the front.
//
// The instances meet in a per-user folder: $XDG_RUNTIME_DIR when set, else /tmp/velmarax-<uid>; either must be
// a real folder (not a link) of the user's own with no access for others, or the program runs as a first instance
// without listening and says so through SendKernelMessage. The first copy holds an exclusive lock on
// "<PROGRAM NAME>.lock" there (released by the system also after a crash) and listens on the socket
// "<PROGRAM NAME>.sock" from a worker thread. A later copy connects and sends InstanceMarker; only a listener
// that answers with the marker gets the rest: "OlventaRunOnce", the block's length (32-bit little-endian) and
// the block, ParamStr(0) .. ParamStr(ParamCount) each followed by a 0 byte, then one more 0 byte. The first
// copy answers one byte once OnOtherInstance has returned.
//
// The receiver takes only a peer of its own user, the marker, a length of at most 65,536 bytes and a block whose
// strings end with an empty one within that length, program path first; anything else is dropped and the first
// copy goes on serving.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// ParamStr holds ParamCount + 1 strings, the sender's program path first; it lives for the call.
VX_EVENT_TYPE(TOnOtherInstance, void(TObject* Sender, uint32_t ParamCount, TStrings* ParamStr))

// The value both copies exchange before anything else.
inline constexpr uint32_t InstanceMarker = 0x564D5831;
// The longest parameter block handed over.
inline constexpr uint32_t RunOnceBlockSize = 65536;

class TSRunOnceListener;

class TSRunOnce : public TComponent {
    VX_CLASS(TSRunOnce, TComponent)
public:
    explicit TSRunOnce(TComponent* AOwner);
    // Stops listening and releases the lock.
    ~TSRunOnce() override;
    static void Publish(TPublisher& p);

    // At run time on a form: the first copy starts listening; a later one hands over its command line and ends
    // the program (Halt), also when no first copy answered. A command line longer than the block is reported
    // through the user-interface services instead, and the program ends too.
    void Loaded() override;

    // A received parameter block, on the main thread: OnOtherInstance(Self, count - 1, the strings up to the
    // first empty one) unless the component is being destroyed (an exception there goes to
    // Application.HandleException), then the main form comes to the front. A block that does not parse does
    // nothing.
    void ReceiveOtherInstanceParams(const std::vector<uint8_t>& block);

    TOnOtherInstance OnOtherInstance() const { return onOtherInstance_; }
    void SetOnOtherInstance(const TOnOtherInstance& value) { onOtherInstance_ = value; }

    // The executable's file name upper-cased, once Loaded ran.
    const std::string& ProgramName() const { return programName_; }
    // Whether this copy holds the lock (and listens, unless the folder was refused).
    bool IsFirstInstance() const { return lockFile_ >= 0; }
    bool Listening() const { return listener_ != nullptr; }

private:
    void StartFirstInstance(const std::string& folder);
    [[noreturn]] void HandOverAndHalt(const std::string& folder);

    TOnOtherInstance onOtherInstance_;
    std::string programName_;
    int lockFile_ = -1;
    std::unique_ptr<TSRunOnceListener> listener_;
};

// The folder the copies meet in, checked: True with the folder, or False with why it is refused.
bool RunOnceFolder(std::string& folder, std::string& refusal);
// The parameter block of the strings, and back: the strings up to the first empty one, or False when the block
// holds no such end within its size, or starts with it.
std::vector<uint8_t> MakeRunOnceBlock(const std::vector<std::string>& params);
bool ParseRunOnceBlock(const uint8_t* block, size_t size, std::vector<std::string>& params);

} // namespace vx

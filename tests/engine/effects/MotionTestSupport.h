// What the tests of the motion behaviours share: records as spaced hex, an item's record written and read through
// the component-stream filers, and a scene whose cadencer steps to given times.
#pragma once

#include "engine/objects/GLObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <string>

namespace vx::motiontest {

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// "02 00 08" to its bytes.
inline std::string Bytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

template <class T> std::string WriteRecord(T& item)
{
    TStringStream stream;
    {
        TWriter writer(stream, 4096);
        item.WriteToFiler(writer);
        writer.FlushBuffer();
    }
    return stream.DataString();
}

template <class T> void ReadRecord(T& item, const std::string& bytes)
{
    TStringStream stream(bytes);
    TReader reader(stream, 4096);
    item.ReadFromFiler(reader);
}

// A scene with one dummy cube among its objects, progressed by a manual cadencer on an external clock.
class SteppedScene : public testing::Test {
protected:
    SteppedScene()
    {
        cadencer.SetMode(cmManual);
        cadencer.SetTimeReference(cmExternal);
        cadencer.SetScene(&scene);
        cadencer.Reset();
        object = scene.Objects()->AddNewChild<TGLDummyCube>();
    }

    // One cadencer step reaching time t.
    void StepTo(double t)
    {
        cadencer.SetCurrentTime(t);
        cadencer.Progress();
    }

    TGLStage scene{nullptr};
    TGLCadencer cadencer{nullptr};
    TGLBaseSceneObject* object = nullptr;
};

} // namespace vx::motiontest

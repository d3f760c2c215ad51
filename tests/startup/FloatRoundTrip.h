// Every float property of the component classes in the executable's RegisteredClasses.txt that a new instance holds
// away from 0, on the component itself or on one of its published parts: set to 0, written as a component stream
// and read back into a new instance, it is 0 again. A property that a new instance written and read back unchanged
// does not keep is one the class works out from others while it is read: it is left out (and named in the test's
// "derivedOnRead" property). The test of an executable whose classes can all be made without a window system calls
// ExpectZeroFloatsReadBack.
#pragma once

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vx::test {

inline void ReadRegisteredClassList(const std::string& fileName, std::vector<std::string>& names)
{
    std::ifstream list(fileName);
    for (std::string line; std::getline(list, line);) {
        const size_t end = line.find_last_not_of(" \t\r");
        if (end == std::string::npos || line[0] == '#')
            continue;
        if (line[0] == '@')
            ReadRegisteredClassList(line.substr(1, end), names);
        else
            names.push_back(line.substr(0, end + 1));
    }
}

// A float property and the part properties that lead to its holder from the component.
struct TFloatPlace {
    std::vector<const TPropInfo*> Path;
    const TPropInfo* Prop = nullptr;

    std::string Name(const std::string& className) const
    {
        std::string name = className;
        for (const TPropInfo* p : Path)
            name += "." + p->Name;
        return name + "." + Prop->Name;
    }
    TObject* Holder(TObject* component) const
    {
        TObject* at = component;
        for (const TPropInfo* p : Path)
            if (at != nullptr)
                at = GetObjectProp(at, p);
        return at;
    }
};

// The float properties a reader can set, of obj and of the parts (persistent objects that are neither components
// nor collections) it publishes, to a few levels down.
inline void CollectFloatPlaces(TObject* obj, std::vector<const TPropInfo*>& path, std::vector<TFloatPlace>& places)
{
    if (path.size() > 4)
        return;
    for (const TPropInfo* p : obj->ClassType()->Published().Props) {
        if (p->PropType->Kind == tkFloat && p->HasGetter && p->HasSetter) {
            places.push_back({path, p});
        } else if (p->PropType->Kind == tkClass && p->Access.GetObj) {
            TObject* part = GetObjectProp(obj, p);
            if (part == nullptr || dynamic_cast<TCollection*>(part) != nullptr)
                continue;
            if (auto* component = dynamic_cast<TComponent*>(part);
                component != nullptr && !component->ComponentStyle().Contains(csSubComponent))
                continue;
            path.push_back(p);
            CollectFloatPlaces(part, path, places);
            path.pop_back();
        }
    }
}

inline void ExpectZeroFloatsReadBack()
{
    std::vector<std::string> names;
    ReadRegisteredClassList("RegisteredClasses.txt", names);
    ASSERT_FALSE(names.empty()) << "RegisteredClasses.txt not found or empty";
    std::vector<std::string> lost, derived;
    int checked = 0;
    std::set<std::string> seen;
    for (const std::string& className : names) {
        // The lists of two libraries may both name those of a library below.
        if (!seen.insert(className).second)
            continue;
        const TClass cls = GetClass(className);
        if (cls == nullptr || cls->Shape() != TClassShape::Component)
            continue;
        std::vector<TFloatPlace> places;
        // A new instance written and read back unchanged: a property that does not come back at its creation
        // value there is worked out by the class from others as they are read, whatever the stream holds.
        std::unique_ptr<TComponent> pristine(cls->CreateComponent(nullptr));
        std::unique_ptr<TComponent> pristineRead(cls->CreateComponent(nullptr));
        {
            std::vector<const TPropInfo*> path;
            CollectFloatPlaces(pristine.get(), path, places);
            TMemoryStream stream;
            WriteComponentToStream(stream, pristine.get());
            stream.SetPosition(0);
            ReadComponentFromStream(stream, pristineRead.get());
        }
        for (const TFloatPlace& place : places) {
            std::unique_ptr<TComponent> written(cls->CreateComponent(nullptr));
            TObject* holder = place.Holder(written.get());
            if (holder == nullptr)
                continue;
            const long double created = GetFloatProp(holder, place.Prop);
            if (created == 0 || std::isnan(created))
                continue;
            if (TObject* pristineHolder = place.Holder(pristineRead.get());
                pristineHolder == nullptr || !(GetFloatProp(pristineHolder, place.Prop) == created)) {
                derived.push_back(place.Name(className));
                continue;
            }
            SetFloatProp(holder, place.Prop, 0);
            // A setter that refuses 0 keeps the property away from it.
            if (GetFloatProp(holder, place.Prop) != 0)
                continue;
            ++checked;
            try {
                TMemoryStream stream;
                WriteComponentToStream(stream, written.get());
                stream.SetPosition(0);
                std::unique_ptr<TComponent> read(cls->CreateComponent(nullptr));
                ReadComponentFromStream(stream, read.get());
                TObject* readHolder = place.Holder(read.get());
                if (readHolder == nullptr || GetFloatProp(readHolder, place.Prop) != 0)
                    lost.push_back(place.Name(className));
            } catch (const Exception& e) {
                lost.push_back(place.Name(className) + ": " + e.Message());
            }
        }
    }
    EXPECT_GT(checked, 0) << "no float property of these classes starts away from 0";
    auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : " ") + name;
        return text;
    };
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost: " << joined(lost);
    testing::Test::RecordProperty("checked", checked);
    testing::Test::RecordProperty("derivedOnRead", joined(derived));
}

} // namespace vx::test

/*
 * Checks string lists as text, as sorted collections, as name and value pairs and as sources of
 * change events. Many tests edit a list step by step and compare its items flattened by Joined, so
 * an expected string rests on the edits above it. Where empty items matter the count is compared
 * as well, because the flattened form cannot show them fully.
 */
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vx {
namespace {

// An empty list and a list of one empty item both give "", so callers that must tell them apart
// also compare Count.
std::string Joined(const TStrings& list)
{
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
        s += (i ? "|" : "") + list[i];
    return s;
}

TEST(StringList, CommaTextSplits)
{
    // Blanks separate items but vanish around a comma, while a comma always promises another item:
    // "a," gives "a" and an empty one. A closing quote ends its item, so "b" right after it starts
    // the next; with no closing quote the rest of the text is one item.
    struct Case {
        const char* text;
        const char* items;
        int count;
    } cases[] = {
        {"a,b,c", "a|b|c", 3},
        {"a b\tc", "a|b|c", 3},
        {"  a , b  ", "a|b", 2},
        {"a,,b", "a||b", 3},
        {"a,", "a|", 2},
        {",a", "|a", 2},
        {"a, ,b", "a||b", 3},
        {"\"a b\",c", "a b|c", 2},
        {"\"say \"\"hi\"\"\",x", "say \"hi\"|x", 2},
        {"\"\"", "", 1},
        {"", "", 0},
        {"   ", "", 0},
        {"\"a\"b", "a|b", 2},
        {"\"open, end", "open, end", 1},
        {"\xC3\xA9t\xC3\xA9,x", "\xC3\xA9t\xC3\xA9|x", 2},
    };
    TStringList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The leftover item shows that setting the text replaces the content, even when the new
        // text is empty.
        list.Add("stale");
        list.SetCommaText(c.text);
        EXPECT_EQ(Joined(list), c.items);
        EXPECT_EQ(list.Count(), c.count);
    }
}

TEST(StringList, CommaTextJoinsAndRoundTrips)
{
    // A lone empty item must be written as two quotes, since an empty text reads back as no items;
    // between other items nothing at all is enough.
    struct Case {
        std::vector<std::string> items;
        const char* text;
    } cases[] = {
        {{"a", "b"}, "a,b"},
        {{""}, "\"\""},
        {{"a", "", "b"}, "a,,b"},
        {{"a b"}, "\"a b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"a,b", "c"}, "\"a,b\",c"},
        {{"x\ty"}, "\"x\ty\""},
        {{}, ""},
        {{"\xC3\xA9"}, "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        for (const std::string& s : c.items)
            list.Add(s);
        EXPECT_EQ(list.CommaText(), c.text);
        TStringList back;
        back.SetCommaText(list.CommaText());
        EXPECT_EQ(back.Count(), list.Count());
        EXPECT_EQ(Joined(back), Joined(list));
    }
}

TEST(StringList, DelimitedTextUsesItsOwnDelimiterAndQuote)
{
    TStringList list;
    list.SetDelimiter(';');
    list.SetQuoteChar('\'');
    // Blanks split items whatever the delimiter, so the unquoted "d e" becomes two. Inside quotes
    // a doubled quote stands for one.
    list.SetDelimitedText("a;'b c';d e;'it''s'");
    EXPECT_EQ(Joined(list), "a|b c|d|e|it's");
    EXPECT_EQ(list.DelimitedText(), "a;'b c';d;e;'it''s'");
    // CommaText ignores the list's own settings and keeps them.
    EXPECT_EQ(list.CommaText(), "a,\"b c\",d,e,it's");
    EXPECT_EQ(list.Delimiter(), ';');
    EXPECT_EQ(list.QuoteChar(), '\'');
}

TEST(StringList, TextEndsEveryLineWithCrLfAndSplitsAtAnyBreak)
{
    // CR LF counts as one break, but LF CR as two, which gives an empty line between. A break at
    // the end closes the last line and adds none.
    struct Case {
        const char* text;
        const char* items;
        int count;
    } cases[] = {
        {"a\r\nb\nc\rd", "a|b|c|d", 4}, {"a\r\n", "a", 1},         {"\r\n", "", 1},
        {"a\n\rb", "a||b", 3},          {"a\r\n\r\nb", "a||b", 3}, {"", "", 0},
    };
    TStringList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        list.SetText(c.text);
        EXPECT_EQ(Joined(list), c.items);
        EXPECT_EQ(list.Count(), c.count);
    }
    list.SetText("x\ny");
    EXPECT_EQ(list.Text(), "x\r\ny\r\n");
}

TEST(StringList, SortedDuplicatesFollowTheirMode)
{
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(dupAccept);
    // Small numbers cast to pointers serve as tags to compare. This works only while the list
    // neither follows nor frees its objects.
    TObject* first = reinterpret_cast<TObject*>(intptr_t{1});
    TObject* second = reinterpret_cast<TObject*>(intptr_t{2});
    list.AddObject("key", first);
    list.Add("alpha");
    list.Add("zulu");
    list.AddObject("KEY", second);
    EXPECT_EQ(Joined(list), "alpha|KEY|key|zulu");
    // The item added last comes first among its equals, so lookups find it.
    EXPECT_EQ(list.Objects(list.IndexOf("key")), second);
    int index = -1;
    EXPECT_TRUE(list.Find("Key", index));
    EXPECT_EQ(index, 1);
    // When nothing matches, Find still sets the index, to the place where the item would go: "m"
    // belongs after both keys and before "zulu", at 3.
    EXPECT_FALSE(list.Find("m", index));
    EXPECT_EQ(index, 3);

    list.SetDuplicates(dupIgnore);
    // An ignored duplicate returns the index of the item already there.
    EXPECT_EQ(list.Add("Zulu"), 3);
    EXPECT_EQ(list.Count(), 4);

    list.SetDuplicates(dupError);
    try {
        list.Add("ALPHA");
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "String list does not allow duplicates");
    }
    // The plus turns the lambdas into function pointers of one type; as lambdas their types differ
    // and could not share the braced list.
    for (auto edit : {+[](TStringList& l) { l.Insert(0, "x"); }, +[](TStringList& l) { l.Put(0, "x"); }}) {
        try {
            edit(list);
            ADD_FAILURE();
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), "Operation not allowed on sorted list");
        }
    }

    // Changing the case rule sorts the list again. Capitals now come before small letters, and
    // "Key" no longer matches either spelling.
    list.SetCaseSensitive(true);
    EXPECT_EQ(Joined(list), "KEY|alpha|key|zulu");
    EXPECT_EQ(list.IndexOf("Key"), -1);
    EXPECT_EQ(list.IndexOf("key"), 2);
}

TEST(StringList, SortingAndReordering)
{
    TStringList list;
    list.SetCommaText("pear,Apple,fig,apple");
    EXPECT_EQ(list.IndexOf("APPLE"), 1);
    list.Sort();
    // Equal items keep their order.
    EXPECT_EQ(Joined(list), "Apple|apple|fig|pear");
    // Longer strings come first. Apple and apple tie at 5 and keep their order, then pear with 4
    // passes fig with 3.
    list.CustomSort([](TStringList* l, int a, int b) {
        return static_cast<int>(l->Strings(b).size()) - static_cast<int>(l->Strings(a).size());
    });
    EXPECT_EQ(Joined(list), "Apple|apple|pear|fig");
    // Moving fig to the front gives fig, Apple, apple, pear; the exchange then swaps Apple and
    // pear.
    list.Move(3, 0);
    list.Exchange(1, 3);
    EXPECT_EQ(Joined(list), "fig|pear|apple|Apple");
    try {
        list.Strings(4);
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (4)");
    }
    EXPECT_THROW(list.Delete(-1), EStringListError);
    // With four items, 5 lies beyond even the place just after the last one.
    EXPECT_THROW(list.Insert(5, "x"), EStringListError);
    EXPECT_THROW(list.Move(0, 4), EStringListError);
    EXPECT_EQ(Joined(list), "fig|pear|apple|Apple");
}

TEST(StringList, NamesAndValuesIgnoreCase)
{
    TStringList list;
    // An item splits at its first equals sign, so the value of Title keeps the second. An item
    // without one has an empty name.
    list.SetText("Width=10\nplain\n=orphan\nTitle=a=b\n");
    EXPECT_EQ(list.Names(0), "Width");
    EXPECT_EQ(list.Names(1), "");
    EXPECT_EQ(list.Values("width"), "10");
    EXPECT_EQ(list.Values("TITLE"), "a=b");
    EXPECT_EQ(list.Values("plain"), "");
    EXPECT_EQ(list.IndexOfName("title"), 3);
    // The whole item is rewritten, so the name takes the new spelling. An unknown name is added at
    // the end, and an empty value removes its item.
    list.SetValues("WIDTH", "20");
    list.SetValues("Height", "5");
    list.SetValues("title", "");
    EXPECT_EQ(Joined(list), "WIDTH=20|plain|=orphan|Height=5");

    // Values can be added to a sorted list too.
    TStringList sorted;
    sorted.SetSorted(true);
    // Insert raises on a sorted list, so a new pair has to be placed by order: b, added first,
    // still ends up after a.
    sorted.SetValues("b", "2");
    sorted.SetValues("a", "1");
    EXPECT_EQ(Joined(sorted), "a=1|b=2");
}

class TChangeCounter : public TObject {
public:
    int changes = 0;
    int changings = 0;
    void Change(TObject*) { ++changes; }
    void Changing(TObject*) { ++changings; }
};

TEST(StringList, ChangeEventsWaitForTheOutermostEndUpdate)
{
    // Declared before the list, the counter is destroyed after it, so the handlers never point to
    // a dead object while the list lives.
    TChangeCounter counter;
    TStringList list;
    list.SetOnChange(MakeMethod<&TChangeCounter::Change>(&counter));
    list.SetOnChanging(MakeMethod<&TChangeCounter::Changing>(&counter));
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(counter.changes, 2);
    EXPECT_EQ(counter.changings, 2);
    list.BeginUpdate();
    list.BeginUpdate();
    list.SetCommaText("x,y,z");
    // This ends only the inner update; the outer one is still open, so no change is reported yet.
    // The whole batch then counts as one change, however many items it touched.
    list.EndUpdate();
    EXPECT_EQ(counter.changes, 2);
    list.EndUpdate();
    EXPECT_EQ(counter.changes, 3);
    EXPECT_EQ(counter.changings, 3);
}

TEST(StringList, AssignAndAddStringsCopyObjects)
{
    TStringList source;
    source.AddObject("one", reinterpret_cast<TObject*>(intptr_t{7}));
    source.Add("two");
    TStringList dest;
    dest.Add("old");
    dest.Assign(&source);
    EXPECT_EQ(Joined(dest), "one|two");
    EXPECT_EQ(reinterpret_cast<intptr_t>(dest.Objects(0)), 7);
    EXPECT_EQ(dest.IndexOfObject(reinterpret_cast<TObject*>(intptr_t{7})), 0);
    // Assigning a list to itself must keep its items; clearing first and copying after would lose
    // them.
    dest.Assign(&dest);
    dest.AddStrings(&source);
    EXPECT_EQ(Joined(dest), "one|two|one|two");
    // The source grows while it is read here, so a loop up to its current count would never end.
    // The expected four items are the first two added once.
    source.AddStrings(&source);
    EXPECT_EQ(Joined(source), "one|two|one|two");
    EXPECT_THROW(dest.Assign(nullptr), EConvertError);
}

TEST(StringList, FilesDropTheByteOrderMarkAndWriteCrLf)
{
    std::string path = (std::filesystem::temp_directory_path() / ("vx_strings_" + std::to_string(::getpid()))).string();
    {
        std::ofstream out(path, std::ios::binary);
        // The literal is split after the mark because "f" is a hex digit and would be taken into
        // the escape before it.
        out << "\xEF\xBB\xBF"
               "first\nsecond\r\n\xEF\xBB\xBFthird";
    }
    TStringList list;
    list.LoadFromFile(path);
    // Only the mark at the very start is dropped; the one before "third" is content and stays.
    EXPECT_EQ(Joined(list), "first|second|\xEF\xBB\xBFthird");
    list.SaveToFile(path);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first\r\nsecond\r\n\xEF\xBB\xBFthird\r\n");
    std::filesystem::remove(path);

    TStringStream stream("head|");
    stream.Seek(0, soFromEnd);
    list.SaveToStream(stream);
    // 5 is the length of "head|". Loading starts at the stream's position, so from 0 the first
    // line would come back as "head|first".
    stream.SetPosition(5);
    TStringList back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.Text(), list.Text());
    // The file was removed above, so the load fails on opening.
    EXPECT_THROW(back.LoadFromFile(path), EFOpenError);
}

} // namespace
} // namespace vx

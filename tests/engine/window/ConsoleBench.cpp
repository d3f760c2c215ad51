// The console's command lines and completion beside plain peers: 10,000 lines dispatched to 113 commands against
// splitting the same lines and looking each word up in a case-insensitive hash map; completing a prefix among
// 1,000 commands against a plain case-insensitive prefix scan of their names.
#include "engine/window/GLConsole.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {
namespace {

// Handler target that only adds up word counts, so the cost measured is the console's and not the
// handler's.
class TCommandSink : public TObject {
public:
    void Run(TGLConsoleCommand*, TGLCustomConsole*, TGLUserInputCommand& command) { Words += command.CommandCount; }
    int64_t Words = 0;
};

std::vector<std::string> Lines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 10000; ++i)
        lines.push_back("game.command" + std::to_string(i % 100) + " first \"second word\"");
    return lines;
}

// Adds count commands named stem0, stem1 and so on to the built-in ones. The handlers keep a
// pointer to the sink, so it must outlive the console; the benchmarks declare it first for that
// reason.
std::unique_ptr<TGLConsole> ConsoleWithCommands(TCommandSink& sink, int count, const std::string& stem)
{
    auto console = std::make_unique<TGLConsole>(nullptr);
    // With quotes removed, "second word" reaches the handler as one word.
    console->SetOptions({coRemoveQuotes});
    for (int i = 0; i < count; ++i) {
        TGLConsoleCommand* command = console->Commands()->Add();
        command->SetCommandName(stem + std::to_string(i));
        command->OnCommand = MakeMethod<&TCommandSink::Run>(&sink);
    }
    return console;
}

// The whole path of a typed line: echo to the log, split, normalise, dispatch.
void BM_ConsoleExecuteLines(benchmark::State& state)
{
    TCommandSink sink;
    auto console = ConsoleWithCommands(sink, 100, "Game.Command");
    const std::vector<std::string> lines = Lines();
    for (auto _ : state) {
        for (const std::string& line : lines)
            console->ExecuteCommand(line);
        // The log is emptied off the clock, so it does not grow from one iteration to the next and
        // clearing it is not measured.
        state.PauseTiming();
        console->ColsoleLog()->Clear();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(sink.Words);
    // Throughput is counted in lines, not in words.
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(BM_ConsoleExecuteLines)->Unit(benchmark::kMillisecond);

// Split, normalise and dispatch without the echo.
void BM_ConsoleDispatchLines(benchmark::State& state)
{
    TCommandSink sink;
    auto console = ConsoleWithCommands(sink, 100, "Game.Command");
    const std::vector<std::string> lines = Lines();
    for (auto _ : state) {
        for (const std::string& line : lines) {
            // A fresh command for each line, so no words are left over from the line before. The
            // three calls must keep this order, as each works on what the previous one put into
            // the command.
            TGLUserInputCommand command;
            console->SplitInput(line, " ", command);
            command.NotHandled = true;
            console->NormalizeWords(command);
            console->DispatchCommand(command);
        }
    }
    benchmark::DoNotOptimize(sink.Words);
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(BM_ConsoleDispatchLines)->Unit(benchmark::kMillisecond);

// Serves the map as both hash and equality. Both fold case with tolower, so names that compare
// equal also hash equal, which the map relies on.
struct TCaseless {
    size_t operator()(const std::string& s) const
    {
        size_t h = 1469598103934665603ull;
        // The characters are taken as unsigned because tolower is undefined for negative values
        // other than EOF.
        for (unsigned char c : s)
            h = (h ^ size_t(std::tolower(c))) * 1099511628211ull;
        return h;
    }
    bool operator()(const std::string& a, const std::string& b) const
    {
        // Different lengths can't match, and equal lengths keep the loop below inside both
        // strings.
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};

// The peer splits at every space and knows no quotes, so a line gives four words: the name, first,
// "second and word". Only the name is in the map, which makes one hit a line.
void BM_PeerSplitAndLookUpWords(benchmark::State& state)
{
    std::unordered_map<std::string, int, TCaseless, TCaseless> names;
    for (int i = 0; i < 100; ++i)
        names.emplace("Game.Command" + std::to_string(i), i);
    // The console's 13 built-in names bring the map to 113 entries, as many as the console
    // searches. The mapped values are not read; only presence counts.
    for (const char* builtIn : {"?", "Help", "cls", "Console.Hide", "Console.Color", "Console.Ren",
                                "Console.ClearTypedCommands", "System.Time", "System.Date", "Viewer.FPS",
                                "Viewer.ResetPerformanceMonitor", "Viewer.VSync", "Viewer.AntiAliasing"})
        names.emplace(builtIn, -1);
    const std::vector<std::string> lines = Lines();
    int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            std::vector<std::string> words;
            size_t start = 0;
            // The step searches from start, which the body has already moved past the space just
            // found.
            for (size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', start)) {
                words.push_back(line.substr(start, at - start));
                start = at + 1;
            }
            // The rest after the last space is a word too, and the whole line is one if it has no
            // space.
            words.push_back(line.substr(start));
            for (const std::string& word : words)
                found += names.count(word) != 0 ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(BM_PeerSplitAndLookUpWords)->Unit(benchmark::kMillisecond);

// The prefix matches 111 of the 1,000 added names: Cmd5, Cmd50 to Cmd59 and Cmd500 to Cmd599.
void BM_ConsoleCompletion1000(benchmark::State& state)
{
    TCommandSink sink;
    auto console = ConsoleWithCommands(sink, 1000, "Cmd");
    int count = 0;
    std::vector<int> additional;
    std::vector<int> commands;
    for (auto _ : state) {
        // Set again in each iteration, so every round starts from the same input.
        console->SetInputLine("cmd5");
        console->CollectCompletions(count, additional, commands);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ConsoleCompletion1000);

// The names that start with the input, ignoring case, and the longest prefix they share.
void BM_PeerPrefixScan1000(benchmark::State& state)
{
    std::vector<std::string> names;
    for (const char* builtIn : {"?", "Help", "cls", "Console.Hide", "Console.Color", "Console.Ren",
                                "Console.ClearTypedCommands", "System.Time", "System.Date", "Viewer.FPS",
                                "Viewer.ResetPerformanceMonitor", "Viewer.VSync", "Viewer.AntiAliasing"})
        names.push_back(builtIn);
    for (int i = 0; i < 1000; ++i)
        names.push_back("Cmd" + std::to_string(i));
    // The length check comes first, so the loop never reads past the end of a shorter name.
    const auto startsWith = [](const std::string& prefix, const std::string& text) {
        if (text.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(prefix[i])) !=
                std::tolower(static_cast<unsigned char>(text[i])))
                return false;
        return true;
    };
    for (auto _ : state) {
        const std::string input = "cmd5";
        std::vector<int> matches;
        for (int i = 0; i < int(names.size()); ++i)
            if (startsWith(input, names[i]))
                matches.push_back(i);
        // Starts at the full length of the first match and can only shrink from there. Here the
        // first match is Cmd5, so the result is 4; without a match it is 0.
        size_t common = matches.empty() ? 0 : names[matches[0]].size();
        for (int index : matches) {
            size_t n = 0;
            while (n < common && n < names[index].size() &&
                   std::tolower(static_cast<unsigned char>(names[index][n])) ==
                       std::tolower(static_cast<unsigned char>(names[matches[0]][n])))
                ++n;
            common = n;
        }
        // Both results are handed over so that the compiler can't drop the scan or the prefix
        // loop.
        benchmark::DoNotOptimize(common);
        benchmark::DoNotOptimize(matches.data());
    }
}
BENCHMARK(BM_PeerPrefixScan1000);

} // namespace
} // namespace vx

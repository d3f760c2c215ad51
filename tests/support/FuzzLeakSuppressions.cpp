// What the leak checker ignores in the fuzz executable and the seed writers, none of it ours: the font configuration
// library keeps what it parsed from its configuration files unreachable to the end of the process (bitmap fonts and
// text ask it).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

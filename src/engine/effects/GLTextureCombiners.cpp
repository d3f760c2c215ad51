/*
 * Turns a small text program into texture-environment state of the current context, acting on each
 * line as soon as it is parsed. ApplyCombinerProgram cuts the text into lines; ParseLine
 * normalises one, works out the destination unit and the combiner mode, then hands the operands to
 * ParseArgument, which sets one source and operand pair per call. No state is kept between lines
 * except that of the context itself. Errors leave as ETextureCombinerError at the point where they
 * are found, so the calls made before that point remain in effect.
 */
#include "engine/effects/GLTextureCombiners.h"

#include "engine/base/GLContext.h"

#include <string_view>

namespace vx {

namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps its length, so a text shorter than the prefix compares unequal instead of
    // raising: "te" does not start with "tex".
    return text.substr(0, prefix.size()) == prefix;
}

// The unit number after "tex", -1 when it is no number.
int32_t UnitNumber(std::string_view name)
{
    // The name must have at least three characters, or substr raises; both callers test for the
    // "tex" prefix first. A bare "tex" has no digits and gives -1.
    return StrToIntDef(std::string(name.substr(3)), -1);
}

// A line trimmed of blanks and control characters at both ends, without its spaces, lower-cased.
std::string NormalisedLine(std::string_view text)
{
    size_t first = 0, last = text.size();
    // The cast matters where char is signed: a byte above 127 would be negative, compare as a
    // blank and be trimmed.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    std::string line;
    line.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
        const char c = text[i];
        // Only the space character is dropped inside the line; a tab between two words stays and
        // becomes part of a name.
        if (c != ' ')
            line += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return line;
}

// Up to three operands, held as views into the text being parsed, which must outlive them. count
// may exceed 3, so a parameter count check sees the real number, but loops over items must also
// stop at 3.
struct TArguments {
    std::string_view items[3];
    size_t count = 0;
    // Arguments past the third are counted but not kept.
    void Add(std::string_view item)
    {
        if (count < 3)
            items[count] = item;
        ++count;
    }
};

// The comma-separated arguments of a function form; none for an empty list.
TArguments SplitArguments(std::string_view list)
{
    TArguments arguments;
    if (list.empty())
        return arguments;
    // Every comma ends an argument, even an empty one: "a,,b" gives three and "a," gives two, the
    // last one empty. ParseArgument then refuses the empty one.
    for (;;) {
        const size_t comma = list.find(',');
        arguments.Add(list.substr(0, comma));
        if (comma == std::string_view::npos)
            return arguments;
        list.remove_prefix(comma + 1);
    }
}

// Declared ahead because ParseCombinerArgument calls it before its definition below.
void ParseArgument(std::string_view argument, GLenum sourceParameter, GLenum operandParameter,
                   std::string_view destination);

} // namespace

std::string StripBlanks(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            result += c;
    return result;
}

void RequireCombinerFeature(bool condition, const std::string& message)
{
    if (!condition)
        throw ETextureCombinerError(message);
}

void ParseCombinerArgument(const std::string& argument, GLenum sourceParameter, GLenum operandParameter,
                           const std::string& destination)
{
    // The text is matched as it stands, without the normalising that ParseLine does, and the
    // parameters go to whichever texture unit is active.
    ParseArgument(argument, sourceParameter, operandParameter, destination);
}

namespace {

void ParseArgument(std::string_view argument, GLenum sourceParameter, GLenum operandParameter,
                   std::string_view destination)
{
    const size_t dot = argument.find('.');
    std::string_view source = argument.substr(0, dot);
    // Without a suffix the colour is used, so "tex0" means the same as "tex0.rgb".
    const std::string_view suffix = dot == std::string_view::npos ? std::string_view("rgb") : argument.substr(dot + 1);

    // One minus is written "~" or "1-" before the source.
    auto oneMinus = [&source] {
        // The prefix is removed from source itself, so this has to run before source is compared
        // with the known names below.
        if (StartsWith(source, "~")) {
            source.remove_prefix(1);
            return true;
        }
        if (StartsWith(source, "1-")) {
            source.remove_prefix(2);
            return true;
        }
        return false;
    };
    // Zero marks an operand not recognised. A suffix that is neither "rgb" nor starts with "a"
    // leaves it so and is refused below.
    GLint operand = 0;
    if (suffix == "rgb")
        operand = oneMinus() ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    else if (StartsWith(suffix, "a"))
        operand = oneMinus() ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;

    GLint sourceValue = 0;
    // The names are relative to the destination unit. In "tex1:=tex0*tex1" the first operand is
    // the unit before the destination and becomes GL_PREVIOUS, the second is the destination
    // itself and becomes GL_TEXTURE. A "tex" name that is neither needs one of the extensions
    // checked in the last branch.
    if (source == "tex" || source == destination) {
        sourceValue = GL_TEXTURE;
    } else if ((source == "tex0" && destination == "tex1") || (source == "tex1" && destination == "tex2") ||
               (source == "tex2" && destination == "tex3")) {
        sourceValue = GL_PREVIOUS;
    } else if (source == "col" || source == "col0" || source == "primarycolor") {
        sourceValue = GL_PRIMARY_COLOR;
    } else if (source == "envcol" || source == "constcol" || source == "constantcolor") {
        sourceValue = GL_CONSTANT;
    } else if (StartsWith(source, "tex")) {
        RequireCombinerFeature(GL_ARB_texture_env_crossbar || GL_NV_texture_env_combine4,
                               "Requires GL_ARB_texture_env_crossbar or NV_texture_env_combine4");
        const int32_t unit = UnitNumber(source);
        // Units 0 to 7 are accepted; "tex8" or "texture" leaves sourceValue at zero and ends in
        // the error below.
        if (unit >= 0 && unit <= 7)
            sourceValue = GL_TEXTURE0 + unit;
    }
    // Both values are checked before either parameter is set, so a bad argument changes neither.
    if (operand == 0 || sourceValue == 0)
        throw ETextureCombinerError("invalid argument : " + Quoted(std::string(argument)));
    glTexEnvf(GL_TEXTURE_ENV, sourceParameter, static_cast<GLfloat>(sourceValue));
    glTexEnvf(GL_TEXTURE_ENV, operandParameter, static_cast<GLfloat>(operand));
    CheckOpenGLError();
}

void ParseLine(std::string_view text)
{
    // The views used in the rest of the function point into this string, so it has to live until
    // the last argument is parsed.
    const std::string normalised = NormalisedLine(text);
    std::string_view line = normalised;
    if (line.empty() || StartsWith(line, "//"))
        return;
    if (line.back() == ';') {
        line.remove_suffix(1);
        // Spaces are already gone, but a tab before the semicolon was inside the line when it was
        // trimmed and is still there.
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ')
            line.remove_suffix(1);
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ')
            line.remove_prefix(1);
        if (line.empty())
            return;
    }

    const size_t assign = line.find(":=");
    // A line without ":=" gets an empty destination and so fails the "tex" test below.
    std::string_view destination = assign == std::string_view::npos ? std::string_view() : line.substr(0, assign);
    const std::string_view expression = assign == std::string_view::npos ? line : line.substr(assign + 2);

    bool alpha = false;
    const size_t dot = destination.find('.');
    if (dot != std::string_view::npos) {
        alpha = StartsWith(destination.substr(dot + 1), "a");
        destination = destination.substr(0, dot);
    }
    if (!StartsWith(destination, "tex"))
        throw ETextureCombinerError("Invalid destination " + Quoted(std::string(destination)));
    const int32_t unit = UnitNumber(destination);
    if (unit < 0)
        throw ETextureCombinerError("Invalid destination texture unit " + Quoted(std::string(destination)));

    // The destination is fully checked by now, so a bad one raises before the context is touched.
    // From here on an error leaves this unit active and its mode set to GL_COMBINE.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    CheckOpenGLError();

    // The form: the first of these characters found anywhere in the expression decides.
    GLint mode = GL_REPLACE;
    TArguments arguments;
    auto splitAt = [&arguments](size_t position, std::string_view text) {
        arguments.Add(text.substr(0, position));
        arguments.Add(text.substr(position + 1));
    };
    // The order of the tests lets "1-" be used inside the other forms: "1-col*tex0" is a product
    // and "interpolate(tex,tex1,1-col.a)" a function call, because the minus is looked for last.
    if (expression.find('+') != std::string_view::npos) {
        std::string_view sum = expression;
        mode = GL_ADD;
        // The bias is cut off before splitting: "tex0+tex1-0.5" becomes GL_ADD_SIGNED with the
        // operands "tex0" and "tex1". Otherwise "-0.5" would stay attached to the second operand.
        if (sum.size() >= 4 && sum.substr(sum.size() - 4) == "-0.5") {
            sum.remove_suffix(4);
            mode = GL_ADD_SIGNED;
        }
        splitAt(sum.find('+'), sum);
    } else if (const size_t times = expression.find('*'); times != std::string_view::npos) {
        mode = GL_MODULATE;
        splitAt(times, expression);
    } else if (const size_t open = expression.find('('); open != std::string_view::npos) {
        const std::string_view name = expression.substr(0, open);
        // A missing closing bracket gives an empty list, which then fails the parameter count
        // check.
        const size_t close = expression.find(')', open + 1);
        arguments = SplitArguments(close == std::string_view::npos ? std::string_view()
                                                                   : expression.substr(open + 1, close - open - 1));
        if (name == "interpolate") {
            mode = GL_INTERPOLATE;
            RequireCombinerFeature(arguments.count == 3, "Invalid parameter count");
        } else if (name == "dot3") {
            mode = GL_DOT3_RGB;
            RequireCombinerFeature(arguments.count == 2, "Invalid parameter count");
            RequireCombinerFeature(GL_ARB_texture_env_dot3, "Requires GL_ARB_texture_env_dot3");
        } else {
            throw ETextureCombinerError("Invalid function " + Quoted(std::string(name)));
        }
    } else if (const size_t minus = expression.find('-'); minus != std::string_view::npos) {
        mode = GL_SUBTRACT;
        splitAt(minus, expression);
    } else {
        arguments.Add(expression);
    }

    glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, mode);
    CheckOpenGLError();
    const GLenum firstSource = alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB;
    const GLenum firstOperand = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB;
    // The source and operand constants for arguments 0, 1 and 2 are consecutive in OpenGL, so
    // adding i selects the right pair: i = 1 turns GL_SOURCE0_RGB into GL_SOURCE1_RGB.
    for (size_t i = 0; i < arguments.count && i < 3; ++i)
        ParseArgument(arguments.items[i], firstSource + static_cast<GLenum>(i), firstOperand + static_cast<GLenum>(i),
                      destination);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace

void ParseCombinerLine(const std::string& line)
{
    ParseLine(line);
}

void ApplyCombinerProgram(const std::string& text)
{
    // Checked once here, before any line takes effect and even for an empty text;
    // ParseCombinerLine does not check it.
    RequireCombinerFeature(GL_ARB_texture_env_combine, "Requires GL_ARB_texture_env_combine support");
    // Lines end at CR, LF or CR LF, as a string list splits its text.
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n')
            ++end;
        if (end == rest.size())
            end = std::string_view::npos;
        ParseLine(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        // CR LF is skipped as one line end. For "a\r\nb" end is 1, three characters are removed
        // and "b" remains.
        rest.remove_prefix(end + (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1));
    }
}

} // namespace vx

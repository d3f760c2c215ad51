#include "engine/effects/GLTextureCombiners.h"

#include "engine/base/GLContext.h"
#include "rtl/ClassesStrings.h"

#include <vector>

namespace vx {

namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The comma-separated arguments of a function form; none for an empty list.
std::vector<std::string> SplitArguments(const std::string& list)
{
    std::vector<std::string> arguments;
    if (list.empty())
        return arguments;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        arguments.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return arguments;
        start = comma + 1;
    }
}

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
    const size_t dot = argument.find('.');
    std::string source = argument.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? "rgb" : argument.substr(dot + 1);

    // One minus is written "~" or "1-" before the source.
    auto oneMinus = [&source] {
        if (StartsWith(source, "~")) {
            source.erase(0, 1);
            return true;
        }
        if (StartsWith(source, "1-")) {
            source.erase(0, 2);
            return true;
        }
        return false;
    };
    GLint operand = 0;
    if (suffix == "rgb")
        operand = oneMinus() ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    else if (StartsWith(suffix, "a"))
        operand = oneMinus() ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;

    GLint sourceValue = 0;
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
        const int32_t unit = StrToIntDef(source.substr(3), -1);
        if (unit >= 0 && unit <= 7)
            sourceValue = GL_TEXTURE0 + unit;
    }
    if (operand == 0 || sourceValue == 0)
        throw ETextureCombinerError("invalid argument : " + Quoted(argument));
    glTexEnvf(GL_TEXTURE_ENV, sourceParameter, static_cast<GLfloat>(sourceValue));
    glTexEnvf(GL_TEXTURE_ENV, operandParameter, static_cast<GLfloat>(operand));
    CheckOpenGLError();
}

void ParseCombinerLine(const std::string& text)
{
    std::string line = LowerCase(StripBlanks(Trim(text)));
    if (line.empty() || StartsWith(line, "//"))
        return;
    if (line.back() == ';') {
        line.pop_back();
        line = Trim(line);
        if (line.empty())
            return;
    }

    const size_t assign = line.find(":=");
    std::string destination = assign == std::string::npos ? std::string() : line.substr(0, assign);
    const std::string expression = assign == std::string::npos ? line : line.substr(assign + 2);

    bool alpha = false;
    const size_t dot = destination.find('.');
    if (dot != std::string::npos) {
        alpha = StartsWith(destination.substr(dot + 1), "a");
        destination.erase(dot);
    }
    if (!StartsWith(destination, "tex"))
        throw ETextureCombinerError("Invalid destination " + Quoted(destination));
    const int32_t unit = StrToIntDef(destination.substr(3), -1);
    if (unit < 0)
        throw ETextureCombinerError("Invalid destination texture unit " + Quoted(destination));

    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    CheckOpenGLError();

    // The form: the first of these characters found anywhere in the expression decides.
    GLint mode = GL_REPLACE;
    std::vector<std::string> arguments;
    auto splitAt = [&arguments](size_t position, const std::string& text) {
        arguments = {text.substr(0, position), text.substr(position + 1)};
    };
    if (const size_t plus = expression.find('+'); plus != std::string::npos) {
        std::string sum = expression;
        mode = GL_ADD;
        if (sum.size() >= 4 && sum.compare(sum.size() - 4, 4, "-0.5") == 0) {
            sum.erase(sum.size() - 4);
            mode = GL_ADD_SIGNED;
        }
        splitAt(sum.find('+'), sum);
    } else if (const size_t times = expression.find('*'); times != std::string::npos) {
        mode = GL_MODULATE;
        splitAt(times, expression);
    } else if (const size_t open = expression.find('('); open != std::string::npos) {
        const std::string name = expression.substr(0, open);
        const size_t close = expression.find(')', open + 1);
        arguments =
            SplitArguments(close == std::string::npos ? std::string() : expression.substr(open + 1, close - open - 1));
        if (name == "interpolate") {
            mode = GL_INTERPOLATE;
            RequireCombinerFeature(arguments.size() == 3, "Invalid parameter count");
        } else if (name == "dot3") {
            mode = GL_DOT3_RGB;
            RequireCombinerFeature(arguments.size() == 2, "Invalid parameter count");
            RequireCombinerFeature(GL_ARB_texture_env_dot3, "Requires GL_ARB_texture_env_dot3");
        } else {
            throw ETextureCombinerError("Invalid function " + Quoted(name));
        }
    } else if (const size_t minus = expression.find('-'); minus != std::string::npos) {
        mode = GL_SUBTRACT;
        splitAt(minus, expression);
    } else {
        arguments = {expression};
    }

    glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, mode);
    CheckOpenGLError();
    const GLenum firstSource = alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB;
    const GLenum firstOperand = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB;
    for (size_t i = 0; i < arguments.size() && i < 3; ++i)
        ParseCombinerArgument(arguments[i], firstSource + static_cast<GLenum>(i), firstOperand + static_cast<GLenum>(i),
                              destination);
    glActiveTexture(GL_TEXTURE0);
}

void ApplyCombinerProgram(const std::string& text)
{
    RequireCombinerFeature(GL_ARB_texture_env_combine, "Requires GL_ARB_texture_env_combine support");
    TStringList lines;
    lines.SetText(text);
    for (int i = 0; i < lines.Count(); ++i)
        ParseCombinerLine(lines.Strings(i));
}

} // namespace vx

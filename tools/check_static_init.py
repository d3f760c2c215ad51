#!/usr/bin/env python3
"""Lists namespace-scope objects whose initialisation runs code.

Nothing may register a class or set process state from a namespace-scope initialiser: a unit's start-up work
belongs in its initialisation section, run by its library's start-up routine (rtl/UnitStartup.h). This check
reads every .h and .cpp under the folders given and reports, file by file:

  - namespace-scope variables whose initialiser calls something, including the `(Work(), true)` idiom and
    immediately invoked lambdas (`[] { ... }()`);
  - `[[maybe_unused]] static` variables with an initialiser;
  - namespace-scope objects of a class of ours that declares a constructor or destructor, whether the class
    is named or defined in place (`struct TUnit { TUnit() {...} } vUnit;`);
  - macros that define such a variable for their user.

Calls of constexpr functions, casts, sizeof and the like are fine, and so is anything declared constexpr or
constinit. The check reads the code at the level of tokens and braces, not as a compiler would: it knows the
patterns this code base uses.

Usage: check_static_init.py DIR... ; exit status 1 when something is found.
"""

import os
import re
import sys

IDENT = r"[A-Za-z_]\w*"
KEYWORDS_NOT_CALLS = {
    "sizeof", "alignof", "alignas", "decltype", "noexcept", "static_cast", "reinterpret_cast", "const_cast",
    "dynamic_cast", "typeid", "if", "while", "for", "switch", "return", "operator", "requires", "static_assert",
}
SPECIFIERS = {"const", "noexcept", "override", "final", "mutable", "try", "volatile", "&", "&&"}


def strip_comments_and_literals(text):
    """Comments become spaces, string and character literals keep their quotes but lose their contents; line
    breaks stay, so positions keep their line numbers."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i + m.end())
                end = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
                i = end
            else:
                out.append(c)
                i += 1
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):  # 1'000 is a digit separator
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c + " " * max(0, min(j, n - 1) - i - 1))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_preprocessor(text):
    """Returns the code with preprocessor lines blanked, and the #define bodies with their line numbers."""
    lines = text.split("\n")
    defines = []
    i = 0
    while i < len(lines):
        if lines[i].lstrip().startswith("#"):
            start = i
            body = [lines[i]]
            while lines[i].rstrip().endswith("\\") and i + 1 < len(lines):
                lines[i] = ""
                i += 1
                body.append(lines[i])
            lines[i] = ""
            joined = " ".join(b.rstrip().rstrip("\\") for b in body)
            if re.match(r"\s*#\s*define\b", joined):
                defines.append((start + 1, joined))
        i += 1
    return "\n".join(lines), defines


def matching(text, i, open_ch, close_ch):
    """Index just past the bracket that closes the one at i."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_ch:
            depth += 1
        elif text[j] == close_ch:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def top_level(text):
    """The text with every bracketed group's contents removed (the brackets stay)."""
    out, depth = [], 0
    for c in text:
        if c in "([{":
            if depth == 0:
                out.append(c)
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                out.append(c)
        elif depth == 0:
            out.append(c)
    return "".join(out)


def strip_template_heads(text):
    text = text.lstrip()
    while text.startswith("template"):
        m = re.match(r"template\s*<", text)
        if not m:
            break
        depth, j = 0, m.end() - 1
        while j < len(text):
            if text[j] == "<":
                depth += 1
            elif text[j] == ">":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        text = text[j + 1:].lstrip()
    return text


def strip_leading_macros(text):
    """Drops invocations of upper-case macros that stand alone in front of a declaration (VX_DECLARE_…(…))."""
    while True:
        text = text.lstrip()
        m = re.match(r"[A-Z][A-Z0-9_]*\s*\(", text)
        if not m:
            return text
        end = matching(text, m.end() - 1, "(", ")")
        rest = text[end:].lstrip()
        if rest.startswith(";") or not rest:
            return ""
        # A macro that stands for a type or a name (VX_T(x) y = ...;) is left for the declaration to read.
        if rest.startswith(("=", "{", "(", "[")) or (re.match(IDENT + r"\s*[;=({\[]", rest)
                                                    and not re.match(r"[A-Z][A-Z0-9_]*\s*\(", rest)):
            return text
        text = rest


def strip_operator_names(text):
    return re.sub(r"\boperator\s*(\(\)|\[\]|[^\s(\w]+|\w+)", "operatorX", text)


def is_function_head(head):
    """True when head (the text before a '{' or ';') declares or defines a function rather than a variable."""
    head = strip_operator_names(head)
    flat = top_level(head)
    m = re.search(r"(" + IDENT + r"|>)\s*\(", flat)
    if not m:
        return False
    before = flat[:m.start()]
    if "=" in before:
        return False
    return True


LAMBDA_HEAD = re.compile(r"\[[^\[\]]*\]\s*(\([^()]*(\([^()]*\)[^()]*)*\))?\s*(mutable\s*)?(noexcept\s*)?"
                         r"(->\s*[\w:<>*&\s]+?)?\s*\{")


def lambda_free(text):
    """Replaces each lambda with LAMBDA, so that an immediately invoked one reads LAMBDA( and calls inside a
    lambda that is only stored are not taken for calls made now."""
    out, i = [], 0
    while True:
        m = LAMBDA_HEAD.search(text, i)
        if not m:
            out.append(text[i:])
            return "".join(out)
        if m.start() > 0 and re.match(r"[\w\])]", text[m.start() - 1]):  # a subscript, not a lambda
            out.append(text[i:m.start() + 1])
            i = m.start() + 1
            continue
        out.append(text[i:m.start()] + " LAMBDA ")
        i = matching(text, m.end() - 1, "{", "}")


def calls_in(init, constexpr_functions):
    """The names of what an initialiser calls, in order; 'an immediately invoked lambda' for [] {...}()."""
    text = lambda_free(init)
    found = []
    for m in re.finditer(r"(LAMBDA|(?:" + IDENT + r"\s*::\s*)*" + IDENT + r"|\))\s*(<[^<>;]*>)?\s*\(", text):
        name = re.sub(r"\s+", "", m.group(1))
        last = name.split("::")[-1]
        if name == "LAMBDA":
            found.append("an immediately invoked lambda")
        elif name == ")":
            found.append("the result of a call")
        elif last in KEYWORDS_NOT_CALLS or last in constexpr_functions or re.fullmatch(r"[A-Z][A-Z0-9_]*", last):
            continue
        else:
            found.append(name)
    return found


def classes_with_constructors(code):
    """The classes defined in code that declare a constructor or destructor that is neither constexpr nor
    defaulted."""
    names = set()
    for m in re.finditer(r"\b(class|struct)\s+(" + IDENT + r")\b[^;{()]*\{", code):
        name = m.group(2)
        body = code[m.end() - 1:matching(code, m.end() - 1, "{", "}")]
        inner = top_level(body[1:-1])
        for c in re.finditer(r"((?:constexpr|explicit|inline|virtual)\s+)*~?\b" + name + r"\s*\([^;{]*[;{]", inner):
            declaration = c.group(0) + inner[c.end():c.end() + 20]
            if "constexpr" not in c.group(0) and not re.search(r"\)[^;{]*=\s*(default|delete)\s*;", declaration):
                names.add(name)
                break
    return names


def collect_constexpr_functions(code):
    return set(re.findall(r"\bconstexpr\b[^;{()=]*?\b(" + IDENT + r")\s*\(", code))


def declared_type(lhs):
    """The last name of the declared type of 'specifiers type declarator'."""
    if re.search(r"[*&]", re.sub(r"<[^<>]*>", "", lhs)):
        return None  # a pointer or a reference
    words = re.findall(r"(?:" + IDENT + r"\s*::\s*)*" + IDENT, re.sub(r"<[^<>]*>", "", lhs))
    words = [re.sub(r"\s+", "", w) for w in words]
    words = [w for w in words if w not in {"static", "const", "inline", "extern", "thread_local", "volatile",
                                           "unsigned", "signed", "mutable"}]
    if len(words) < 2:
        return None
    return words[-2].split("::")[-1]


CLASS_HEAD = (r"(?:(?:typedef|static|const|inline|thread_local)\s+)*(class|struct|union|enum)\b(?:\s+(?:class|struct))?"
              r"\s*(" + IDENT + r")?")


def brace_kind(head):
    """What a '{' met at namespace scope opens, from the text in front of it: "class" (a class or enumeration
    body), "function" (a function body) or "initializer" (a variable's initialiser, or a member's braces in a
    constructor's initialiser list)."""
    flat = top_level(strip_operator_names(head))
    if re.match(CLASS_HEAD, head) and "=" not in flat and not is_function_head(head):
        return "class"
    if not is_function_head(head):
        return "initializer"
    tail = flat.rstrip()
    if re.search(r"\)\s*(noexcept\s*)?:(?!:)", flat) and re.search(IDENT + r"$", tail) \
            and not re.search(r"\b(" + "|".join(SPECIFIERS - {"&", "&&"}) + r")$", tail):
        return "initializer"
    return "function"


MOVE_IT = "do that work in the unit's initialisation section"


class Finding:
    def __init__(self, path, line, message):
        self.path, self.line, self.message = path, line, message

    def __str__(self):
        return f"{self.path}:{self.line}: {self.message}"


def examine_statement(stmt, line, path, classes, constexpr_functions, findings, class_body=None):
    """Examines one declaration made at namespace scope. class_body is (name, body, text after the body) when the
    declaration defines a class."""
    text = strip_leading_macros(stmt)
    if not text:
        return
    if re.match(r"template\b", text):
        return
    if re.match(r"(using|typedef|static_assert|friend|namespace|extern\s+template|enum)\b", text):
        return
    attribute_static = re.match(r"\[\[\s*maybe_unused\s*\]\]\s*static\b", text)
    text = re.sub(r"\[\[[^\]]*\]\]", " ", text).strip()
    if re.search(r"\b(constexpr|constinit)\b", top_level(text)):
        return
    if class_body is not None:
        name, body, after = class_body
        declarator, _, init = after.partition("=")
        declarator = declarator.strip()
        calls = calls_in(init, constexpr_functions)
        if declarator and calls:
            findings.append(Finding(path, line, f"namespace-scope '{declarator}' runs code when the program starts "
                                                f"({', '.join(dict.fromkeys(calls))}): {MOVE_IT}"))
        elif declarator and name in classes_with_constructors(f"struct {name} {body}"):
            findings.append(Finding(path, line, f"namespace-scope object '{declarator}' of class {name}, which has "
                                                f"a constructor or destructor: {MOVE_IT}"))
        return
    if re.match(r"(class|struct|union)\s+" + IDENT + r"\s*;", text):
        return
    if re.search(r"\)[\w\s&]*=\s*(default|delete|0)\s*$", text):
        return
    flat = top_level(strip_operator_names(text))
    has_init = re.search(r"(?<![=!<>])=(?!=)", flat)
    if not has_init and re.match(r"extern\b", text):
        return
    if not has_init and is_function_head(text):
        # T x(args) reads as a function too; a literal among the arguments shows an object.
        m = re.search(r"\(([^()]*)\)\s*[\w\s&]*$", text)
        if not m or not re.search(r"^\s*([\d\"'-]|&|nullptr\b|true\b|false\b)", m.group(1)):
            return
    if has_init:
        depth, pos = 0, None
        for k, ch in enumerate(text):
            if ch in "([{<":
                depth += 1 if ch != "<" else 0
            elif ch in ")]}":
                depth -= 1
            elif ch == "=" and depth == 0 and text[k - 1] not in "=!<>" and text[k + 1:k + 2] != "=":
                pos = k
                break
        lhs, init = (text[:pos], text[pos + 1:]) if pos is not None else (text, "")
    else:
        m = re.search(r"(\{.*\}|\(.*\))\s*$", text, re.S)
        lhs, init = (text[:m.start()], m.group(1)[1:-1]) if m else (text, "")
    name_match = re.search(r"(" + IDENT + r")\s*(\[[^\]]*\]\s*)*$", lhs.strip())
    name = name_match.group(1) if name_match else lhs.strip()
    calls = calls_in(init, constexpr_functions)
    if attribute_static and (calls or init.strip().startswith("(")):
        findings.append(Finding(path, line, f"'[[maybe_unused]] static {name}' runs code when the program starts: "
                                            f"{MOVE_IT}"))
    elif calls:
        findings.append(Finding(path, line, f"namespace-scope '{name}' runs code when the program starts "
                                            f"({', '.join(dict.fromkeys(calls))}): {MOVE_IT}"))
    elif declared_type(lhs) in classes:
        findings.append(Finding(path, line, f"namespace-scope object '{name}' of class {declared_type(lhs)}, which "
                                            f"has a constructor or destructor: {MOVE_IT}"))


def examine_code(code, path, classes, constexpr_functions, findings):
    """Walks the namespace scopes of one file and examines each declaration made there."""
    i, n = 0, len(code)
    stack = []  # the namespaces open; any other brace is read to its end at once
    stmt, stmt_start = "", 0
    class_body = None

    def line_of(pos):
        return code.count("\n", 0, pos) + 1

    while i < n:
        c = code[i]
        if not stmt.strip():
            stmt_start = i
        if c == ";":
            examine_statement(stmt, line_of(stmt_start + len(stmt) - len(stmt.lstrip())), path, classes,
                              constexpr_functions, findings, class_body)
            stmt, class_body = "", None
            i += 1
        elif c == "}":
            if stack:
                stack.pop()
            stmt, class_body = "", None
            i += 1
        elif c == "{":
            head = strip_template_heads(strip_leading_macros(stmt))
            end = matching(code, i, "{", "}")
            if re.match(r"(inline\s+)?namespace\b[^=]*$", head) or re.match(r'extern\s*""\s*$', head):
                stack.append("namespace")
                stmt = ""
                i += 1
                continue
            kind = brace_kind(head)
            if kind == "class":
                m = re.match(CLASS_HEAD, head)
                class_body = (m.group(2) or "", code[i:end], "")
                stmt += " BODY "
            elif kind == "function":
                stmt = ""  # a function body: nothing in it is at namespace scope
            else:
                stmt += code[i:end]  # an initialiser, or a member's braces in a constructor's initialiser list
            i = end
            continue
        else:
            if class_body is not None:
                name, body, after = class_body
                class_body = (name, body, after + c)
            stmt += c
            i += 1


def examine_defines(defines, path, findings):
    for line, body in defines:
        m = re.match(r"\s*#\s*define\s+(" + IDENT + r")", body)
        name = m.group(1) if m else "?"
        if re.search(r",\s*true\s*\)", body) or re.search(r"\[\[\s*maybe_unused\s*\]\]\s*static\b", body) \
                or re.search(r"=\s*\[[^\]]*\][^;]*\}\s*\(\s*\)", body):
            findings.append(Finding(path, line, f"macro {name} defines a variable whose initialiser runs code when "
                                                f"the program starts: {MOVE_IT}"))


def source_files(dirs):
    for top in dirs:
        for root, subdirs, files in os.walk(top):
            subdirs.sort()
            for f in sorted(files):
                if f.endswith((".h", ".cpp")):
                    yield os.path.join(root, f)


def check(dirs):
    prepared = []
    classes = set()
    constexpr_functions = set()
    for path in source_files(dirs):
        with open(path, encoding="utf-8", errors="replace") as f:
            code, defines = split_preprocessor(strip_comments_and_literals(f.read()))
        prepared.append((path, code, defines))
        classes |= classes_with_constructors(code)
        constexpr_functions |= collect_constexpr_functions(code)
    findings = []
    for path, code, defines in prepared:
        examine_code(code, path, classes, constexpr_functions, findings)
        examine_defines(defines, path, findings)
    return findings


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    findings = check(argv[1:])
    for f in findings:
        print(f)
    if findings:
        print(f"\n{len(findings)} namespace-scope initialiser(s) do work when the program starts. Move the work "
              "into the unit's initialisation section (and undo it in its finalisation), listed in its library's "
              "start-up routine (InitializeRtlUnits, InitializeEngineBaseUnits, ...).", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

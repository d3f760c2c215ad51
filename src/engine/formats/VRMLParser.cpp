/*
 * Turns VRML 1.0 text into a tree of TVRMLNode objects in two stages. Parse first drops comments,
 * lowers the case and cuts the text into tokens_; a recursive descent then walks these with
 * cursor_, which only moves forward during a parse. A node reader starts after its keyword has
 * been consumed, takes its own closing bracket, and works between OpenNode and CloseNode, which
 * move currentNode_ and depth_ together. An empty token ends the readers' loops, so a node left
 * unclosed ends with the text. The tokens are views into text_ or items_, which must stay
 * unchanged while tokens are in use.
 */
#include "engine/formats/VRMLParser.h"

#include "engine/formats/VectorFileReading.h"

#include <utility>

namespace vx {

namespace {

// Appends the pieces of token to tokens: for each of "{", "}", "[" and "]" in this order, a piece that holds the
// character without being it is cut into the part before it, the character and the part after it, the part after
// being cut again. A text's last token is never cut.
void AppendCut(std::string_view token, std::vector<std::string_view>& tokens)
{
    bool brackets = false;
    for (const char c : token)
        brackets = brackets || c == '{' || c == '}' || c == '[' || c == ']';
    // Most numbers and words leave here, without the two work lists below being built.
    if (!brackets) {
        tokens.push_back(token);
        return;
    }
    // One pass per bracket character, each working on the pieces of the pass before. "a{b}"
    // becomes "a", "{", "b}" in the first pass, and the second cuts "b}" into "b" and "}".
    std::vector<std::string_view> pieces{token}, next;
    for (const char c : {'{', '}', '[', ']'}) {
        next.clear();
        for (std::string_view piece : pieces)
            for (;;) {
                const size_t p = piece.find(c);
                // A piece that is just the bracket stays whole; cutting it again would add an
                // empty piece after it.
                if (p == std::string_view::npos || piece.size() == 1) {
                    next.push_back(piece);
                    break;
                }
                const std::string_view single = piece.substr(p, 1);
                const std::string_view after = TrimView(piece.substr(p + 1));
                if (p > 0) {
                    next.push_back(TrimView(piece.substr(0, p)));
                    next.push_back(single);
                    if (after.empty())
                        break;
                } else {
                    next.push_back(single);
                }
                piece = after;
            }
        pieces.swap(next);
    }
    tokens.insert(tokens.end(), pieces.begin(), pieces.end());
}

// An index token: plain decimal ones of up to nine digits directly, any other through the run-time conversion.
int32_t IndexOf(std::string_view token)
{
    const size_t sign = !token.empty() && token[0] == '-' ? 1 : 0;
    const size_t digits = token.size() - sign;
    // Nine digits reach at most 999,999,999, which fits int32_t, so the loop below needs no
    // overflow check.
    if (digits == 0 || digits > 9)
        return ItemToInt(token);
    int32_t value = 0;
    for (size_t k = sign; k < token.size(); ++k) {
        // The subtraction is unsigned, so characters below '0' wrap to large values and the one
        // test d > 9 rejects them too. "-12" starts at k = 1, builds 1, then 12, and is returned
        // as -12.
        const unsigned d = static_cast<unsigned char>(token[k]) - unsigned{'0'};
        if (d > 9)
            return ItemToInt(token);
        value = value * 10 + static_cast<int32_t>(d);
    }
    return sign != 0 ? -value : value;
}

} // namespace

TVRMLNode::~TVRMLNode()
{
    // Children are freed from the deepest up without recursion, so that the depth of a tree costs no stack.
    std::vector<std::unique_ptr<TVRMLNode>> pending = std::move(children_);
    while (!pending.empty()) {
        // The node leaves the list before its children are added, and dies at the end of this turn
        // with an empty child list, so its own destructor has nothing to walk.
        std::unique_ptr<TVRMLNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children_)
            pending.push_back(std::move(child));
        // The moves above left null pointers behind. Without the clear, the node's destructor
        // would take them into its pending list and dereference them.
        node->children_.clear();
    }
}

// The child must not be null. The returned pointer stays good when children_ grows, since the
// vector moves the owning pointers and not the nodes; it lasts as long as this node.
TVRMLNode* TVRMLNode::Add(std::unique_ptr<TVRMLNode> child)
{
    child->parent_ = this;
    children_.push_back(std::move(child));
    return children_.back().get();
}

// currentNode_ may be set from rootNode_ here because the class declares rootNode_ first, so it is
// initialised first.
TVRMLParser::TVRMLParser() : rootNode_(std::make_unique<TVRMLNode>("Root")), currentNode_(rootNode_.get()) {}

TVRMLParser::~TVRMLParser() = default;

// The root is not emptied here, so a second call adds its nodes after those of the first, while
// the tokens are replaced.
void TVRMLParser::Parse(std::string_view text)
{
    // Comments run from the first "#" of a line to its end.
    text_.resize(text.size());
    // Each input character writes at most one output character, so out cannot pass the size set
    // above; the later resize only shortens the text.
    char* out = text_.data();
    bool comment = false, quoted = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            comment = false;
            *out++ = '\n';
        } else if (c == '#') {
            comment = true;
        } else if (!comment) {
            // Only quotes outside comments count, so a quote in a comment does not send the text
            // down the slower quoted path.
            quoted = quoted || c == '"';
            *out++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    text_.resize(static_cast<size_t>(out - text_.data()));
    tokens_.clear();
    if (quoted) {
        items_.Split(text_);
        tokens_.reserve(items_.Count());
        // Written as i + 1 < Count() because Count() - 1 would wrap round for an empty list if the
        // count is unsigned. The last item is added uncut below.
        for (size_t i = 0; i + 1 < items_.Count(); ++i)
            AppendCut(items_[i], tokens_);
        if (items_.Count() > 0)
            tokens_.push_back(items_[items_.Count() - 1]);
    } else {
        SplitUnquoted(text_);
    }

    // The position, current node and depth are set afresh because a parse that ended in an
    // exception leaves them in the middle of its tree.
    cursor_ = 0;
    currentNode_ = rootNode_.get();
    depth_ = 0;
    // The top level tests the cursor and not the token, so an empty token here is passed over
    // instead of ending the parse.
    while (cursor_ < tokens_.size()) {
        const std::string_view token = ReadToken();
        if (!ReadNodeToken(token, false))
            ReadUnknown(token);
    }
}

void TVRMLParser::SplitUnquoted(std::string_view line)
{
    // The comma-text items of a text without quotes, each but the last cut at its brackets.
    const size_t n = line.size();
    const char* const text = line.data();
    // The cast keeps bytes above 127 from counting as blanks where char is signed.
    auto blank = [&](size_t i) { return static_cast<unsigned char>(text[i]) <= ' '; };
    tokens_.reserve(n / 4);
    std::string_view pending;
    bool havePending = false, pendingBrackets = false;
    // Holds each item back until the next one arrives, so that the last item is recognised and
    // goes out uncut after the loop. The brackets flag spares plain items the call to AppendCut.
    auto add = [&](std::string_view item, bool brackets) {
        if (havePending) {
            if (pendingBrackets)
                AppendCut(pending, tokens_);
            else
                tokens_.push_back(pending);
        }
        pending = item;
        pendingBrackets = brackets;
        havePending = true;
    };
    size_t i = 0;
    while (i < n && blank(i))
        ++i;
    // Each turn takes one item and at most one comma after it, so "a , b c" gives "a", "b", "c",
    // and "a,,b" gives an empty item between the two commas.
    while (i < n) {
        const size_t start = i;
        bool brackets = false;
        for (; i < n; ++i) {
            const char c = text[i];
            if (static_cast<unsigned char>(c) <= ' ' || c == ',')
                break;
            brackets = brackets || c == '{' || c == '}' || c == '[' || c == ']';
        }
        add(line.substr(start, i - start), brackets);
        while (i < n && blank(i))
            ++i;
        if (i < n && text[i] == ',') {
            // A comma as the very last character stands before one more, empty item: "a," gives
            // "a" and "".
            if (i + 1 == n)
                add(std::string_view(), false);
            ++i;
            while (i < n && blank(i))
                ++i;
        }
    }
    if (havePending)
        tokens_.push_back(pending);
}

std::string_view TVRMLParser::ReadToken()
{
    return cursor_ < tokens_.size() ? tokens_[cursor_++] : std::string_view();
}

float TVRMLParser::ReadSingle()
{
    return ItemToFloat(ReadToken(), 0);
}

TAffineVector TVRMLParser::ReadVector3()
{
    const float x = ReadSingle();
    const float y = ReadSingle();
    const float z = ReadSingle();
    return {x, y, z};
}

// Also stops at an empty token, so a missing bracket cannot make this loop forever; everything
// passed on the way is dropped.
void TVRMLParser::PassTo(std::string_view token)
{
    for (;;) {
        const std::string_view t = ReadToken();
        if (t.empty() || t == token)
            return;
    }
}

template <class T> T* TVRMLParser::OpenNode(std::unique_ptr<T> node, std::string_view opening)
{
    // The keyword's bracket is consumed before the node joins the tree, so the caller's loop
    // starts at the first token inside it.
    PassTo(opening);
    // Checked before Add, so a node that is too deep is freed by its unique_ptr and the tree stays
    // as it was. As readers of nested groups call each other, the limit also bounds the stack they
    // use.
    if (depth_ >= cVRMLMaxNodeDepth)
        RaiseInvalidFile("VRML", "nodes nested deeper than " + std::to_string(cVRMLMaxNodeDepth));
    ++depth_;
    // Taken before the move, after which node is null; it keeps the derived type that currentNode_
    // loses.
    T* result = node.get();
    currentNode_ = currentNode_->Add(std::move(node));
    return result;
}

// Needs a matching OpenNode: called at the root, it would set currentNode_ to the root's null
// parent.
void TVRMLParser::CloseNode()
{
    currentNode_ = currentNode_->Parent();
    --depth_;
}

// On false only the keyword itself has been consumed. The caller goes on with the next token, and
// if that is "{", ReadUnknown skips the whole block, as for a "normal" node outside a separator.
bool TVRMLParser::ReadNodeToken(std::string_view token, bool separator)
{
    if (token == "def")
        ReadDef();
    else if (token == "group" || token == "switch")
        ReadGroupNode("Group", {}, false);
    else if (token == "separator")
        ReadGroupNode("Separator", {}, true);
    else if (token == "use")
        ReadUse();
    else if (token == "shapehints")
        ReadShapeHints();
    else if (token == "transform")
        ReadTransform({});
    else if (token == "material")
        ReadMaterial({});
    else if (token == "coordinate3")
        ReadPointNode("Coordinate3", {}, "point");
    else if (separator && token == "normal")
        ReadPointNode("Normal", {}, "vector");
    else if (separator && token == "texturecoordinate2")
        ReadPointNode("TextureCoordinate2", {}, "point");
    else if (token == "indexedfaceset")
        ReadIndexedFaceSet({});
    else
        return false;
    return true;
}

void TVRMLParser::ReadUnknown(std::string_view token)
{
    if (token == "{")
        ReadUnknownBlock();
    else if (token == "[")
        ReadUnknownArray();
}

void TVRMLParser::ReadUnknownBlock()
{
    // Starts at 1 because the caller has consumed the opening brace. For "a { b } }" the count
    // goes 1, 2, 1, 0 and the loop ends after the outer brace.
    int open = 1;
    while (open > 0) {
        const std::string_view token = ReadToken();
        if (token.empty())
            return;
        if (token == "{")
            ++open;
        else if (token == "}")
            --open;
    }
}

void TVRMLParser::ReadUnknownArray()
{
    PassTo("]");
}

void TVRMLParser::ReadDef()
{
    // The name is copied in lower case, as is the one ReadUse stores, so "DEF Foo" and "USE FOO"
    // both yield "foo". A type not listed below gets no node, and its name is dropped.
    const std::string defName(ReadToken());
    const std::string_view type = ReadToken();
    if (type == "group" || type == "switch")
        ReadGroupNode("Group", defName, false);
    else if (type == "separator")
        ReadGroupNode("Separator", defName, true);
    else if (type == "transform")
        ReadTransform(defName);
    else if (type == "material")
        ReadMaterial(defName);
    else if (type == "coordinate3")
        ReadPointNode("Coordinate3", defName, "point");
    else if (type == "indexedfaceset")
        ReadIndexedFaceSet(defName);
    else
        ReadUnknown(type);
}

void TVRMLParser::ReadUse()
{
    auto use = std::make_unique<TVRMLUse>();
    use->Value = std::string(ReadToken());
    // Added without OpenNode, since a use has no braces and so never becomes the current node.
    currentNode_->Add(std::move(use));
}

void TVRMLParser::ReadGroupNode(const std::string& name, const std::string& defName, bool separator)
{
    auto node = std::make_unique<TVRMLNode>(name);
    node->SetDefName(defName);
    OpenNode(std::move(node), "{");
    for (;;) {
        const std::string_view token = ReadToken();
        // Nested readers and skipped blocks consume their own "}", so one seen here closes this
        // group.
        if (token.empty() || token == "}")
            break;
        if (!ReadNodeToken(token, separator))
            ReadUnknown(token);
    }
    CloseNode();
}

void TVRMLParser::ReadMaterial(const std::string& defName)
{
    auto node = std::make_unique<TVRMLMaterial>();
    node->SetDefName(defName);
    TVRMLMaterial* material = OpenNode(std::move(node), "{");
    for (;;) {
        const std::string_view token = ReadToken();
        if (token.empty() || token == "}")
            break;
        if (token == "diffusecolor") {
            material->DiffuseColor = ReadVector3();
            // The flag tells a value given as zero, such as black, from a field that was absent
            // and kept its zero default.
            material->HasDiffuse = true;
        } else if (token == "ambientcolor") {
            material->AmbientColor = ReadVector3();
            material->HasAmbient = true;
        } else if (token == "specularcolor") {
            material->SpecularColor = ReadVector3();
            material->HasSpecular = true;
        } else if (token == "emissivecolor") {
            material->EmissiveColor = ReadVector3();
            material->HasEmissive = true;
        } else if (token == "transparency") {
            material->Transparency = ReadSingle();
            material->HasTransparency = true;
        } else if (token == "shininess") {
            material->Shininess = ReadSingle();
            material->HasShininess = true;
        }
    }
    CloseNode();
}

void TVRMLParser::ReadTransform(const std::string& defName)
{
    auto node = std::make_unique<TVRMLTransform>();
    node->SetDefName(defName);
    TVRMLTransform* transform = OpenNode(std::move(node), "{");
    for (;;) {
        const std::string_view token = ReadToken();
        if (token.empty() || token == "}")
            break;
        // Fields not named here, and their numbers, match no branch and are dropped token by
        // token; absent fields keep the defaults of TVRMLTransform.
        if (token == "rotation") {
            for (int k = 0; k < 4; ++k)
                transform->Rotation[k] = ReadSingle();
        } else if (token == "center") {
            transform->Center = ReadVector3();
        } else if (token == "scalefactor") {
            transform->ScaleFactor = ReadVector3();
        }
    }
    CloseNode();
}

void TVRMLParser::ReadShapeHints()
{
    TVRMLShapeHints* hints = OpenNode(std::make_unique<TVRMLShapeHints>(), "{");
    for (;;) {
        const std::string_view token = ReadToken();
        if (token.empty() || token == "}")
            break;
        if (token == "creaseangle")
            hints->CreaseAngle = ReadSingle();
    }
    CloseNode();
}

void TVRMLParser::ReadPointArray()
{
    TVRMLSingleArray* array = OpenNode(std::make_unique<TVRMLSingleArray>(), "[");
    TSingleList* values = array->Values();
    for (;;) {
        const std::string_view token = ReadToken();
        if (token.empty() || token == "]")
            break;
        GrowFor(values, 1);
        // Values are stored flat, with no grouping into points: "[0 0 0, 1 0 0]" gives six
        // numbers, as the commas were lost when the text was cut.
        values->Add(ItemToFloat(token, 0));
    }
    CloseNode();
}

void TVRMLParser::ReadIndexArray(const std::string& name)
{
    TVRMLIntegerArray* array = OpenNode(std::make_unique<TVRMLIntegerArray>(name), "[");
    TIntegerList* values = array->Values();
    for (;;) {
        const std::string_view token = ReadToken();
        if (token.empty() || token == "]")
            break;
        GrowFor(values, 1);
        // Negative entries are kept like the others, so "0, 1, 2, -1" adds four values, including
        // the -1 that ends a face in VRML.
        values->Add(IndexOf(token));
    }
    CloseNode();
}

void TVRMLParser::ReadPointNode(const std::string& name, const std::string& defName, std::string_view field)
{
    auto node = std::make_unique<TVRMLNode>(name);
    node->SetDefName(defName);
    OpenNode(std::move(node), "{");
    for (;;) {
        const std::string_view token = ReadToken();
        if (token.empty() || token == "}")
            break;
        // ReadPointArray consumes up to and including "]", so the loop resumes after the array.
        // The array becomes a child of this node, and a repeated field adds another child.
        if (token == field)
            ReadPointArray();
    }
    CloseNode();
}

void TVRMLParser::ReadIndexedFaceSet(const std::string& defName)
{
    auto node = std::make_unique<TVRMLNode>("IndexedFaceSet");
    node->SetDefName(defName);
    OpenNode(std::move(node), "{");
    for (;;) {
        const std::string_view token = ReadToken();
        if (token.empty() || token == "}")
            break;
        // The lists become children told apart only by the name given here; a face set without one
        // of these fields simply lacks that child.
        if (token == "coordindex")
            ReadIndexArray("CoordIndexArray");
        else if (token == "normalindex")
            ReadIndexArray("NormalIndexArray");
        else if (token == "texturecoordindex")
            ReadIndexArray("TextureCoordIndexArray");
    }
    CloseNode();
}

} // namespace vx

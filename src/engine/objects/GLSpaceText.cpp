/*
 * Draws lines of extruded text from display lists, one per character code, which text objects
 * share. TFontManager keeps an entry for each combination of font name, style, extrusion,
 * deviation and character range, with a reference count and a client list. Setters that affect the
 * glyphs just raise fontChanged_; DoRender later swaps the entry before the base class draws, and
 * BuildList places the lines. When an entry goes away, the manager sends vFontManagerMsgID to its
 * clients, which then forget their pointer. Until a draw has fetched an entry, the text metrics
 * are zero.
 */
#include "engine/objects/GLSpaceText.h"

#include "engine/base/GLUtils.h"
#include "engine/objects/EngineObjectsUnitSections.h"
#include "rtl/SysUtils.h"
#include "rtl/Windows.h"

#include <algorithm>
#include <cmath>

namespace vx {

uint32_t vFontManagerMsgID = 0;

namespace {

TFontManager* vFontManager = nullptr;

bool SameTextAscii(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

// Both ends are inclusive, giving 96, 10 and 256 codes. The start codes 32 and 48 appear again in
// the glListBase calls of BuildList and have to change with them.
void GetFirstAndLastChar(TSpaceTextCharRange range, int32_t& firstChar, int32_t& lastChar)
{
    switch (range) {
    case stcrAlphaNum:
        firstChar = 32;
        lastChar = 127;
        break;
    case stcrNumbers:
        firstChar = 48;
        lastChar = 57;
        break;
    case stcrAll:
        firstChar = 0;
        lastChar = 255;
        break;
    }
}

// ---- TGLTextAdjust ----

void TGLTextAdjust::Publish(TPublisher& p)
{
    using A = TGLTextAdjust;
    p.Property("Horz", &A::Horz, &A::SetHorz).Default(haLeft);
    p.Property("Vert", &A::Vert, &A::SetVert).Default(vaBaseLine);
}

void TGLTextAdjust::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLTextAdjust*>(Source)) {
        // The fields are written directly so that the two values raise one change, not two.
        horz_ = source->horz_;
        vert_ = source->vert_;
        Changed();
        return;
    }
    inherited::Assign(Source);
}

void TGLTextAdjust::SetHorz(TGLTextHorzAdjust value)
{
    if (AssignIfChanged(horz_, value))
        Changed();
}

void TGLTextAdjust::SetVert(TGLTextVertAdjust value)
{
    if (AssignIfChanged(vert_, value))
        Changed();
}

void TGLTextAdjust::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---- TFontManager ----

TFontManager* FontManager()
{
    if (vFontManager == nullptr)
        vFontManager = new TFontManager();
    return vFontManager;
}

TFontManager* GetFontManager()
{
    return FontManager();
}

void ReleaseFontManager()
{
    delete vFontManager;
    // Cleared so that a text outliving the manager skips its Release, and a later FontManager call
    // makes a new manager.
    vFontManager = nullptr;
}

TFontManager::~TFontManager()
{
    for (int i = 0; i < Count(); ++i) {
        PFontEntry entry = Entry(i);
        entry->FontBase.reset();
        NotifyClients(entry->Clients);
        delete entry;
    }
    Clear();
}

void TFontManager::NotifyClients(std::vector<TObject*>& clients)
{
    // A client may release its entry while it is told; the list is taken first.
    std::vector<TObject*> told;
    told.swap(clients);
    for (TObject* client : told) {
        TMessage message;
        message.Msg = vFontManagerMsgID;
        client->DefaultHandler(message);
    }
}

void TFontManager::VirtualHandleAlloc(TGLVirtualHandle*, GLuint& handle)
{
    // CreateLists leaves the first name it reserved in lastBase_ just before AllocateHandle leads
    // here.
    handle = lastBase_;
}

void TFontManager::VirtualHandleDestroy(TGLVirtualHandle* sender, GLuint& handle)
{
    // Tag holds the number of lists, written by CreateLists before it allocates the handle.
    if (handle != 0)
        glDeleteLists(handle, sender->Tag);
}

PFontEntry TFontManager::FindFont(const std::string& aName, TFontStyles aStyles, float aExtrusion,
                                  float aAllowedDeviation, int32_t aFirstChar, int32_t aLastChar)
{
    for (int i = 0; i < Count(); ++i) {
        PFontEntry entry = Entry(i);
        // The floats are compared exactly: extrusions 0.5 and 0.501 get separate entries and
        // separate lists.
        if (SameTextAscii(entry->Name, aName) && entry->Styles == aStyles && entry->Extrusion == aExtrusion &&
            entry->AllowedDeviation == aAllowedDeviation && entry->FirstChar == aFirstChar &&
            entry->LastChar == aLastChar)
            return entry;
    }
    return nullptr;
}

void TFontManager::CreateLists(TFontEntry& entry)
{
    const int32_t count = entry.LastChar - entry.FirstChar + 1;
    TFont font;
    font.SetName(entry.Name);
    font.SetStyle(entry.Styles);
    // glGenLists reserves consecutive names, 10 for codes 48 to 57, and returns 0 on failure.
    // Until the handle has taken over base, the failure paths below must delete the names
    // themselves.
    const GLuint base = glGenLists(count);
    if (base == 0)
        throw Exception("FontManager: no more display lists available");
    lastBase_ = base;
    entry.FontBase->Tag = count;
    try {
        entry.FontBase->AllocateHandle();
    } catch (...) {
        glDeleteLists(base, count);
        throw;
    }
    if (entry.FontBase->Handle() != base) {
        glDeleteLists(base, count);
        throw Exception("FontManager: font creation failed");
    }
    ++createdCount_;
    if (!UseFontOutlines(font, entry.FirstChar, count, base, entry.AllowedDeviation, entry.Extrusion,
                         entry.GlyphMetrics.data())) {
        // The handle owns the names by now, so they are freed through it and VirtualHandleDestroy,
        // not by a direct glDeleteLists.
        entry.FontBase->DestroyHandle();
        throw Exception("FontManager: font creation failed");
    }
}

PFontEntry TFontManager::GetFontBase(const std::string& aName, TFontStyles aStyles, float aExtrusion,
                                     float aAllowedDeviation, int32_t aFirstChar, int32_t aLastChar, TObject* client)
{
    Assert(aFirstChar >= 0 && aLastChar <= 255 && aFirstChar <= aLastChar, "Character range out of bounds");
    PFontEntry entry = FindFont(aName, aStyles, aExtrusion, aAllowedDeviation, aFirstChar, aLastChar);
    if (entry != nullptr) {
        // Each successful call takes one reference and needs one Release, but a client is listed
        // once: two calls by the same client add 2 to RefCount and one record to Clients.
        ++entry->RefCount;
        bool added = false;
        if (client != nullptr &&
            std::find(entry->Clients.begin(), entry->Clients.end(), client) == entry->Clients.end()) {
            entry->Clients.push_back(client);
            added = true;
        }
        // A known entry can be without its lists. They are made again in the same entry, so
        // pointers held by other clients stay valid.
        if (entry->FontBase->Handle() == 0) {
            try {
                CreateLists(*entry);
            } catch (...) {
                // The reference just taken is given back, so that a failed attempt holds nothing.
                --entry->RefCount;
                if (added)
                    entry->Clients.pop_back();
                throw;
            }
        }
        return entry;
    }
    auto created = std::make_unique<TFontEntry>();
    created->Name = aName;
    created->Styles = aStyles;
    created->Extrusion = aExtrusion;
    created->AllowedDeviation = aAllowedDeviation;
    created->FirstChar = aFirstChar;
    created->LastChar = aLastChar;
    created->RefCount = 1;
    if (client != nullptr)
        created->Clients.push_back(client);
    created->FontBase = std::make_unique<TGLVirtualHandle>();
    created->FontBase->OnAllocate = MakeMethod<&TFontManager::VirtualHandleAlloc>(this);
    created->FontBase->OnDestroy = MakeMethod<&TFontManager::VirtualHandleDestroy>(this);
    // A failed creation leaves no entry behind.
    CreateLists(*created);
    // The unique_ptr lets go after Add, so an exception in Add still frees the entry. From then on
    // the manager deletes it, in Release or in its destructor.
    Add(created.get());
    return created.release();
}

void TFontManager::Release(PFontEntry entry, TObject* client)
{
    if (entry == nullptr)
        return;
    --entry->RefCount;
    if (client != nullptr) {
        auto it = std::find(entry->Clients.begin(), entry->Clients.end(), client);
        if (it != entry->Clients.end())
            entry->Clients.erase(it);
        // The departing client is told even if the entry lives on, which makes it drop its
        // pointer. With two texts on one entry, the first Release leaves RefCount at 1 and the
        // lists intact; the second removes the entry.
        TMessage message;
        message.Msg = vFontManagerMsgID;
        client->DefaultHandler(message);
    }
    if (entry->RefCount <= 0) {
        entry->FontBase.reset();
        NotifyClients(entry->Clients);
        Remove(entry);
        delete entry;
    }
}

// ---- TGLSpaceText ----

TGLSpaceText::TGLSpaceText(TComponent* AOwner)
    : TGLStageObject(AOwner), font_(std::make_unique<TFont>()), lines_(std::make_unique<TStringList>()),
      adjust_(std::make_unique<TGLTextAdjust>())
{
    font_->SetName("Arial");
    font_->OnChange = MakeMethod<&TGLSpaceText::OnFontChanged>(this);
    fontChanged_ = true;
    SetCharacterRange(stcrAll);
    // Alignment changes only move the glyphs within the object's own list.
    adjust_->OnChange = MakeMethod<&TGLSpaceText::OnAdjustChanged>(this);
    lines_->SetOnChange(MakeMethod<&TGLSpaceText::OnLinesChanged>(this));
}

TGLSpaceText::~TGLSpaceText()
{
    adjust_->OnChange = TNotifyEvent();
    adjust_.reset();
    font_->OnChange = TNotifyEvent();
    font_.reset();
    lines_->SetOnChange(TNotifyEvent());
    lines_.reset();
    // vFontManager is tested directly, as FontManager() would create a manager just for this
    // release.
    if (fontEntry_ != nullptr && vFontManager != nullptr)
        vFontManager->Release(fontEntry_, this);
}

void TGLSpaceText::Publish(TPublisher& p)
{
    using T = TGLSpaceText;
    p.Property("Extrusion", &T::Extrusion, &T::SetExtrusion);
    p.Property("Font", &T::Font, &T::SetFont);
    // Not stored, because Lines carries the same content.
    p.Property("Text", &T::Text, &T::SetText).Stored(false);
    p.Property("Lines", &T::Lines, &T::SetLines);
    p.Property("AllowedDeviation", &T::AllowedDeviation, &T::SetAllowedDeviation);
    p.Property("CharacterRange", &T::CharacterRange, &T::SetCharacterRange).Default(stcrAll);
    p.Property("AspectRatio", &T::AspectRatio, &T::SetAspectRatio);
    p.Property("TextHeight", &T::TextHeight, &T::SetTextHeight);
    p.Property("Oblique", &T::Oblique, &T::SetOblique);
    p.Property("Adjust", &T::Adjust, &T::SetAdjust);
}

void TGLSpaceText::Assign(TPersistent* Source)
{
    inherited::Assign(Source);
    if (auto* source = dynamic_cast<TGLSpaceText*>(Source)) {
        adjust_->Assign(source->adjust_.get());
        font_->Assign(source->font_.get());
        allowedDeviation_ = source->allowedDeviation_;
        aspectRatio_ = source->aspectRatio_;
        characterRange_ = source->characterRange_;
        extrusion_ = source->extrusion_;
        oblique_ = source->oblique_;
        lines_->SetText(source->lines_->Text());
        textHeight_ = source->textHeight_;
        StructureChanged();
    }
}

void TGLSpaceText::OnFontChanged(TObject*)
{
    // The font entry is left alone here, so properties can be set outside a draw; the next
    // DoRender with some text acts on the flag.
    fontChanged_ = true;
    StructureChanged();
}

void TGLSpaceText::OnAdjustChanged(TObject*)
{
    StructureChanged();
}

void TGLSpaceText::OnLinesChanged(TObject*)
{
    StructureChanged();
}

void TGLSpaceText::NotifyFontChanged()
{
    // There is no Release here: the manager has already taken the reference off or is deleting the
    // entry, and a second release would miscount.
    fontEntry_ = nullptr;
    fontChanged_ = true;
}

void TGLSpaceText::NotifyChange(TObject* Sender)
{
    if (Is<TFontManager>(Sender))
        NotifyFontChanged();
    else
        inherited::NotifyChange(Sender);
}

void TGLSpaceText::DefaultHandler(TMessage& message)
{
    if (message.Msg != 0 && message.Msg == vFontManagerMsgID)
        NotifyFontChanged();
    else
        inherited::DefaultHandler(message);
}

void TGLSpaceText::DestroyHandle()
{
    fontChanged_ = true;
    inherited::DestroyHandle();
}

void TGLSpaceText::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    // This must come before the inherited draw, since BuildList reads fontEntry_. Empty text
    // fetches no font.
    if (!Text().empty() && (fontChanged_ || (fontEntry_ != nullptr && fontEntry_->FontBase->Handle() == 0))) {
        int32_t firstChar = 0;
        int32_t lastChar = 0;
        GetFirstAndLastChar(characterRange_, firstChar, lastChar);
        TFontManager* manager = FontManager();
        PFontEntry old = fontEntry_;
        // Cleared before the calls below: if GetFontBase throws, no stale pointer remains, and
        // fontChanged_ is still true, so the next draw tries again. A text that is the sole user
        // of its entry gives it up here, even with unchanged settings, and gets newly made lists.
        fontEntry_ = nullptr;
        manager->Release(old, this);
        fontChanged_ = true;
        fontEntry_ = manager->GetFontBase(font_->Name(), font_->Style(), extrusion_, allowedDeviation_, firstChar,
                                          lastChar, this);
        fontChanged_ = false;
        // The own list calls the glyph lists by their names: new names mean a new own list.
        if (fontEntry_->FontBase->Handle() != builtBase_)
            StructureChanged();
    }
    inherited::DoRender(rci, renderSelf, renderChildren);
}

void TGLSpaceText::TextMetrics(const std::string& str, float& width, float& maxHeight, float& maxUnder)
{
    width = 0;
    maxHeight = 0;
    maxUnder = 0;
    if (fontEntry_ == nullptr)
        return;
    // An empty str means the whole text. The results are in unscaled glyph units; textHeight_ and
    // aspectRatio_ are not applied.
    const std::string codes = UTF8ToAnsi(str.empty() ? Text() : str);
    for (char c : codes) {
        const int32_t code = static_cast<uint8_t>(c);
        // Characters the entry does not hold have no glyph and add nothing.
        if (code < fontEntry_->FirstChar || code > fontEntry_->LastChar)
            continue;
        const TGlyphMetricsFloat& m = fontEntry_->GlyphMetrics[static_cast<size_t>(code - fontEntry_->FirstChar)];
        width += m.CellIncX;
        maxHeight = std::max(maxHeight, m.GlyphOriginY);
        // This is the bottom of the glyph relative to the baseline: an origin of 0.5 and a box of
        // 0.7 give -0.2. Starting from 0, maxUnder cannot become positive.
        maxUnder = std::min(maxUnder, m.GlyphOriginY - m.BlackBoxY);
    }
}

float TGLSpaceText::TextWidth(const std::string& str)
{
    float width, maxHeight, maxUnder;
    TextMetrics(str, width, maxHeight, maxUnder);
    return width;
}

float TGLSpaceText::TextMaxHeight(const std::string& str)
{
    float width, maxHeight, maxUnder;
    TextMetrics(str, width, maxHeight, maxUnder);
    return maxHeight;
}

float TGLSpaceText::TextMaxUnder(const std::string& str)
{
    float width, maxHeight, maxUnder;
    TextMetrics(str, width, maxHeight, maxUnder);
    return maxUnder;
}

void TGLSpaceText::BuildList(TRenderContextInfo&)
{
    if (Text().empty() || fontEntry_ == nullptr)
        return;
    // Remembered so that DoRender can tell whether the own list still names the current glyph
    // lists.
    builtBase_ = fontEntry_->FontBase->Handle();
    glPushMatrix();
    if (aspectRatio_ != 0)
        glScalef(aspectRatio_, 1, 1);
    if (oblique_ != 0)
        glRotatef(oblique_, 0, 0, 1);
    glPushAttrib(GL_POLYGON_BIT);
    // The character codes serve as offsets, so the first code of the range is subtracted. For
    // numbers with base 500 the list base is 452, and '5', code 53, reaches list 505, the sixth of
    // the ten.
    switch (characterRange_) {
    case stcrAlphaNum:
        glListBase(builtBase_ - 32);
        break;
    case stcrNumbers:
        glListBase(builtBase_ - 48);
        break;
    case stcrAll:
        glListBase(builtBase_);
        break;
    }
    std::string calls;
    for (int i = 0; i < lines_->Count(); ++i) {
        const std::string line = lines_->Strings(i);
        glPushMatrix();
        float width, maxHeight, maxUnder;
        TextMetrics(line, width, maxHeight, maxUnder);
        if (adjust_->Horz() != haLeft || adjust_->Vert() != vaBaseLine || textHeight_ != 0) {
            if (textHeight_ != 0) {
                // A textHeight_ of 2 and a tallest glyph of 0.8 give s = 2.5. z is not scaled, so
                // the depth stays as extruded. The scale is set before the translations and
                // applies to them too, which lets them use the unscaled metrics.
                const float s = textHeight_ / maxHeight;
                glScalef(s, s, 1);
            }
            switch (adjust_->Horz()) {
            case haCenter:
                glTranslatef(-width * 0.5f, 0, 0);
                break;
            case haRight:
                glTranslatef(-width, 0, 0);
                break;
            default:
                break;
            }
            switch (adjust_->Vert()) {
            case vaTop:
                glTranslatef(0, -maxHeight, 0);
                break;
            case vaCenter:
                // With 0.8 above and 0.2 below the baseline this is 0.1 - 0.4 = -0.3, which moves
                // the span from -0.2..0.8 to -0.5..0.5.
                glTranslatef(0, std::abs(maxUnder) * 0.5f - maxHeight * 0.5f, 0);
                break;
            case vaBottom:
                glTranslatef(0, std::abs(maxUnder), 0);
                break;
            case vaBaseLine:
                break;
            }
        }
        // The matrix is pushed anew per line, so the offset counts from the first line, not the
        // previous one. With maxHeight 0.8 and aspectRatio_ 1, the line with index 2 moves down by
        // 3.6.
        glTranslatef(0, -static_cast<float>(i) * (maxHeight + aspectRatio_), 0);
        // Only the codes the entry has lists for are called.
        calls.clear();
        for (char c : UTF8ToAnsi(line)) {
            const int32_t code = static_cast<uint8_t>(c);
            if (code >= fontEntry_->FirstChar && code <= fontEntry_->LastChar)
                calls.push_back(c);
        }
        if (!calls.empty())
            glCallLists(static_cast<GLsizei>(calls.size()), GL_UNSIGNED_BYTE, calls.data());
        glPopMatrix();
    }
    glPopAttrib();
    glPopMatrix();
}

TVector TGLSpaceText::BarycenterAbsolutePosition()
{
    float width, maxHeight, maxUnder;
    TextMetrics(Text(), width, maxHeight, maxUnder);
    const float under = std::abs(maxUnder);
    // The middle of the text after the shifts made in BuildList, so the cases below must follow
    // those there. Half of extrusion_ is taken towards negative z. w is 1 because this is a point,
    // which a translation has to move.
    TVector local{0, 0, -extrusion_ * 0.5f, 1};
    switch (adjust_->Horz()) {
    case haLeft:
        local[0] = width * 0.5f;
        break;
    case haCenter:
        local[0] = 0;
        break;
    case haRight:
        local[0] = -width * 0.5f;
        break;
    default:
        Assert(false, "Error: unknown type!");
    }
    switch (adjust_->Vert()) {
    case vaTop:
        local[1] = -(under * 0.5f + maxHeight * 0.5f);
        break;
    case vaCenter:
        local[1] = 0;
        break;
    case vaBottom:
        local[1] = under * 0.5f + maxHeight * 0.5f;
        break;
    case vaBaseLine:
        local[1] = -(under * 0.5f - maxHeight * 0.5f);
        break;
    }
    return LocalToAbsolute(local);
}

TVector TGLSpaceText::AxisAlignedDimensionsUnscaled()
{
    float width, maxHeight, maxUnder;
    TextMetrics(Text(), width, maxHeight, maxUnder);
    const float s = textHeight_ != 0 ? textHeight_ / maxHeight : 1.0f;
    // These are half sizes, measured from the centre: width 4 with s = 2.5 gives 5, and 0.2 below
    // plus 0.8 above the baseline gives 1.25.
    return TVector{width * 0.5f * s, s * (std::abs(maxUnder) + maxHeight) * 0.5f, extrusion_ * 0.5f, 0};
}

void TGLSpaceText::SetExtrusion(float value)
{
    Assert(value >= 0, "Extrusion must be >=0");
    // The extrusion is part of the entry's key and built into the glyphs, so a change needs other
    // glyph lists.
    if (AssignIfChanged(extrusion_, value))
        OnFontChanged(this);
}

void TGLSpaceText::SetFont(TFont* value)
{
    font_->Assign(value);
    OnFontChanged(this);
}

std::string TGLSpaceText::Text() const
{
    // TStringList ends the lines of its Text with line breaks. A single line is returned without
    // one, so SetText recognises "Hello" as unchanged when it is set again.
    return lines_->Count() == 1 ? lines_->Strings(0) : lines_->Text();
}

void TGLSpaceText::SetText(const std::string& value)
{
    if (value != Text())
        lines_->SetText(value);
}

void TGLSpaceText::SetLines(TStringList* value)
{
    lines_->Assign(value);
}

void TGLSpaceText::SetAllowedDeviation(float value)
{
    if (AssignIfChanged(allowedDeviation_, value > 0 ? value : 0.0f))
        OnFontChanged(this);
}

void TGLSpaceText::SetCharacterRange(TSpaceTextCharRange value)
{
    if (AssignIfChanged(characterRange_, value))
        OnFontChanged(this);
}

void TGLSpaceText::SetAspectRatio(float value)
{
    // Applied in BuildList, like the text height and the oblique angle, so rebuilding the own list
    // is enough and the shared glyph lists stay.
    if (AssignIfChanged(aspectRatio_, value))
        StructureChanged();
}

void TGLSpaceText::SetTextHeight(float value)
{
    if (AssignIfChanged(textHeight_, value))
        StructureChanged();
}

void TGLSpaceText::SetOblique(float value)
{
    if (AssignIfChanged(oblique_, value))
        StructureChanged();
}

void TGLSpaceText::SetAdjust(TGLTextAdjust* value)
{
    adjust_->Assign(value);
    StructureChanged();
}

// ---- Unit start-up ----

void GLSpaceTextInitialization()
{
    vFontManagerMsgID = RegisterWindowMessage("GLStage FontManagerMessage");
    RegisterClass(TGLSpaceText::StaticClass());
}

void GLSpaceTextFinalization()
{
    UnRegisterClass(TGLSpaceText::StaticClass());
    // Clients still listed are told and forget their entries, so texts destroyed later do not
    // reach into a deleted manager.
    ReleaseFontManager();
}

} // namespace vx

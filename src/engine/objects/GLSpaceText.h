// Solid 3D text: each character an extruded outline of a system font, compiled once into a display list and
// called by character code. Texts with the same font settings share one set of lists through the process's font
// manager, which counts references and tells its clients when their lists go away.
#pragma once

#include "engine/base/GLContext.h"
#include "engine/objects/FontOutlines.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesLists.h"
#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vx {

enum TSpaceTextCharRange { stcrAlphaNum, stcrNumbers, stcrAll };
VX_ENUM_TYPE(TSpaceTextCharRange, "stcrAlphaNum", "stcrNumbers", "stcrAll")
enum TGLTextHorzAdjust { haLeft, haCenter, haRight, haAligned, haCentrically, haFitIn };
VX_ENUM_TYPE(TGLTextHorzAdjust, "haLeft", "haCenter", "haRight", "haAligned", "haCentrically", "haFitIn")
enum TGLTextVertAdjust { vaTop, vaCenter, vaBottom, vaBaseLine };
VX_ENUM_TYPE(TGLTextVertAdjust, "vaTop", "vaCenter", "vaBottom", "vaBaseLine")

// The first and last character code a range holds.
void GetFirstAndLastChar(TSpaceTextCharRange range, int32_t& firstChar, int32_t& lastChar);

// The alignment of a space text.
class TGLTextAdjust : public TPersistent {
    VX_CLASS(TGLTextAdjust, TPersistent)
public:
    TGLTextAdjust() = default;
    static void Publish(TPublisher& p);

    // Both values of another adjust, then the change event.
    void Assign(TPersistent* Source) override;

    TGLTextHorzAdjust Horz() const { return horz_; }
    void SetHorz(TGLTextHorzAdjust value);
    TGLTextVertAdjust Vert() const { return vert_; }
    void SetVert(TGLTextVertAdjust value);

    TNotifyEvent OnChange;

private:
    void Changed();

    TGLTextHorzAdjust horz_ = haLeft;
    TGLTextVertAdjust vert_ = vaBaseLine;
};

// What the font manager keeps per font: the lists of codes FirstChar … LastChar (the handle's name is the first)
// and their glyph metrics, entry i belonging to code FirstChar + i.
struct TFontEntry {
    std::string Name;
    std::unique_ptr<TGLVirtualHandle> FontBase;
    TFontStyles Styles;
    float Extrusion = 0;
    int32_t RefCount = 0;
    float AllowedDeviation = 0;
    int32_t FirstChar = 0;
    int32_t LastChar = 0;
    std::array<TGlyphMetricsFloat, 256> GlyphMetrics{};
    std::vector<TObject*> Clients;
};
using PFontEntry = TFontEntry*;

// The font-manager message a client receives when its entry goes away; set at the unit's start-up.
extern uint32_t vFontManagerMsgID;

// The process's fonts in display lists; its items are the PFontEntry records.
class TFontManager : public TList {
    VX_CLASS(TFontManager, TList)
public:
    TFontManager() = default;
    // Every entry's lists are deleted and its clients told.
    ~TFontManager() override;

    // The first entry whose name matches ignoring case and whose other values are equal, or nil.
    PFontEntry FindFont(const std::string& aName, TFontStyles aStyles, float aExtrusion, float aAllowedDeviation,
                        int32_t aFirstChar, int32_t aLastChar);
    // The entry for these settings with one more reference held by client, its lists built when it has none.
    // Raises "FontManager: no more display lists available" or "FontManager: font creation failed"; a failure
    // leaves no new entry and no new reference behind.
    PFontEntry GetFontBase(const std::string& aName, TFontStyles aStyles, float aExtrusion, float aAllowedDeviation,
                           int32_t aFirstChar, int32_t aLastChar, TObject* client);
    // One reference less; the client is told and forgotten. The last reference deletes the lists, tells the
    // remaining clients and disposes of the entry.
    void Release(PFontEntry entry, TObject* client);
    // How often the lists of an entry were built since the manager was created.
    int32_t CreatedCount() const { return createdCount_; }

    PFontEntry Entry(int index) const { return static_cast<PFontEntry>(Items(index)); }

private:
    void NotifyClients(std::vector<TObject*>& clients);
    void VirtualHandleAlloc(TGLVirtualHandle* sender, GLuint& handle);
    void VirtualHandleDestroy(TGLVirtualHandle* sender, GLuint& handle);
    // Builds the entry's lists and metrics; raises on failure.
    void CreateLists(TFontEntry& entry);

    GLuint lastBase_ = 0;
    int32_t createdCount_ = 0;
};

// The process's font manager, created on first use.
TFontManager* FontManager();
TFontManager* GetFontManager();
// Frees the font manager (its lists and entries); a later FontManager makes a new one.
void ReleaseFontManager();

class TGLSpaceText : public TGLStageObject {
    VX_CLASS(TGLSpaceText, TGLStageObject)
public:
    explicit TGLSpaceText(TComponent* AOwner);
    ~TGLSpaceText() override;
    static void Publish(TPublisher& p);

    // The node's state, then from another space text its settings and lines.
    void Assign(TPersistent* Source) override;
    // A sender that is a font manager means the entry is gone.
    void NotifyChange(TObject* Sender) override;
    // The font-manager message means the entry is gone.
    void DefaultHandler(TMessage& message) override;
    // A lost handle also means a fresh entry at the next draw.
    void DestroyHandle() override;
    // Fetches the entry first when the font settings changed or its lists are gone.
    void DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren) override;
    void BuildList(TRenderContextInfo& rci) override;
    TVector BarycenterAbsolutePosition() override;
    TVector AxisAlignedDimensionsUnscaled() override;

    // The width, highest glyph top and lowest glyph bottom (never above 0) of str, the whole text when str is
    // empty; all 0 without an entry.
    void TextMetrics(const std::string& str, float& width, float& maxHeight, float& maxUnder);
    float TextWidth(const std::string& str = std::string());
    float TextMaxHeight(const std::string& str = std::string());
    float TextMaxUnder(const std::string& str = std::string());
    // Forgets the entry (without releasing it) and fetches a fresh one at the next draw.
    void NotifyFontChanged();

    float Extrusion() const { return extrusion_; }
    // Below 0 raises "Extrusion must be >=0".
    void SetExtrusion(float value);
    TFont* Font() const { return font_.get(); }
    void SetFont(TFont* value);
    std::string Text() const;
    void SetText(const std::string& value);
    TStringList* Lines() const { return lines_.get(); }
    void SetLines(TStringList* value);
    float AllowedDeviation() const { return allowedDeviation_; }
    // Values not above 0 become 0.
    void SetAllowedDeviation(float value);
    TSpaceTextCharRange CharacterRange() const { return characterRange_; }
    void SetCharacterRange(TSpaceTextCharRange value);
    float AspectRatio() const { return aspectRatio_; }
    void SetAspectRatio(float value);
    float TextHeight() const { return textHeight_; }
    void SetTextHeight(float value);
    float Oblique() const { return oblique_; }
    void SetOblique(float value);
    TGLTextAdjust* Adjust() const { return adjust_.get(); }
    void SetAdjust(TGLTextAdjust* value);

    PFontEntry FontEntry() const { return fontEntry_; }
    bool FontChanged() const { return fontChanged_; }

protected:
    void OnFontChanged(TObject* Sender);
    virtual void OnLinesChanged(TObject* Sender);

private:
    void OnAdjustChanged(TObject* Sender);

    std::unique_ptr<TFont> font_;
    std::unique_ptr<TStringList> lines_;
    std::unique_ptr<TGLTextAdjust> adjust_;
    float extrusion_ = 0;
    float allowedDeviation_ = 0;
    TSpaceTextCharRange characterRange_ = stcrAlphaNum;
    float aspectRatio_ = 0;
    float textHeight_ = 0;
    float oblique_ = 0;
    PFontEntry fontEntry_ = nullptr;
    bool fontChanged_ = true;
    // The first glyph list the own list was built with.
    GLuint builtBase_ = 0;
};

} // namespace vx

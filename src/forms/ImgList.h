// ImgList: lists of equally sized images that menus, tool bars and actions refer to by index. Each image is
// kept as its own 32-bit bitmap; a change tells the list's OnChange and every registered change link.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

using TImageIndex = int32_t;

enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
VX_ENUM_TYPE(TDrawingStyle, "dsFocus", "dsSelected", "dsNormal", "dsTransparent")
enum TImageType { itImage, itMask };
VX_ENUM_TYPE(TImageType, "itImage", "itMask")

class TCustomImageList;

// Tells its owner of every change of the list it is registered with.
class TChangeLink : public TObject {
    VX_CLASS(TChangeLink, TObject)
public:
    TChangeLink() = default;
    ~TChangeLink() override;

    TCustomImageList* Sender() const { return sender_; }
    void SetSender(TCustomImageList* value) { sender_ = value; }
    virtual void Change();

    TNotifyEvent OnChange;

private:
    TCustomImageList* sender_ = nullptr;
};

class TCustomImageList : public TComponent {
    VX_CLASS(TCustomImageList, TComponent)
public:
    explicit TCustomImageList(TComponent* owner);
    TCustomImageList(TComponent* owner, int32_t width, int32_t height);
    ~TCustomImageList() override;
    static void Publish(TPublisher& p);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // A new size drops the images (each image has the list's size); sizes below 1 raise EInvalidOperation.
    void SetWidth(int32_t value) { SetSize(value, height_); }
    void SetHeight(int32_t value) { SetSize(width_, value); }
    int32_t Count() const { return static_cast<int32_t>(images_.size()); }
    TColor BkColor() const { return bkColor_; }
    void SetBkColor(TColor value) { bkColor_ = value; }
    // A list without masks keeps every pixel of the images added to it: masks and mask colours are ignored.
    bool Masked() const { return masked_; }
    void SetMasked(bool value) { masked_ = value; }
    int32_t AllocBy() const { return allocBy_; }
    void SetAllocBy(int32_t value) { allocBy_ = value; }

    // Adds the images the bitmap holds side by side, each Width wide (a narrower bitmap is one image), each
    // stretched to the list's height; returns the index of the first. Pixels of mask that are not black are
    // transparent. A nil or empty image raises EInvalidOperation "Invalid image size".
    int32_t Add(TBitmap* image, TBitmap* mask);
    // The same with the pixels of maskColor transparent.
    int32_t AddMasked(TBitmap* image, TColor maskColor);
    void Insert(int32_t index, TBitmap* image, TBitmap* mask);
    void Replace(int32_t index, TBitmap* image, TBitmap* mask);
    void Delete(int32_t index);
    void Move(int32_t curIndex, int32_t newIndex);
    void Clear();
    // Copies image index into bitmap (32-bit, alpha 0 where transparent).
    void GetBitmap(int32_t index, TBitmap* bitmap) const;
    // Draws image index with its top left at (x, y); transparent pixels leave the canvas as it was (or take
    // BkColor when it is not clNone), and a disabled image is drawn in grey.
    void Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled = true) const;

    void Assign(TPersistent* source) override;
    void RegisterChanges(TChangeLink* value);
    void UnRegisterChanges(TChangeLink* value);

    TNotifyEvent OnChange;

protected:
    virtual void Change();

private:
    void SetSize(int32_t width, int32_t height);
    void CheckIndex(int32_t index) const;
    std::vector<std::unique_ptr<TBitmap>> Split(TBitmap* image, TBitmap* mask, bool useMaskColor,
                                                TColor maskColor) const;

    int32_t width_ = 16;
    int32_t height_ = 16;
    TColor bkColor_ = clNone;
    bool masked_ = true;
    int32_t allocBy_ = 4;
    std::vector<std::unique_ptr<TBitmap>> images_;
    std::vector<TChangeLink*> links_;
};

class TImageList : public TCustomImageList {
    VX_CLASS(TImageList, TCustomImageList)
public:
    using TCustomImageList::TCustomImageList;
};

} // namespace vx

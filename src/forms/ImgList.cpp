/*
 * Stores the images of a list as separate bitmaps of one size, with transparency folded into the
 * alpha channel. Bitmaps coming in through Add, AddMasked, Insert and Replace pass through Split,
 * which cuts, scales and masks them; Draw later reads the alpha it wrote. Methods that alter the
 * images end in Change, which tells the links and then OnChange. A list and its links point at
 * each other without owning each other, so registering, unregistering and both destructors keep
 * the two sides matched.
 */
#include "forms/ImgList.h"

#include "forms/FormsUnitSections.h"

#include "rtl/SysUtils.h"

#include <algorithm>

namespace vx {

// ---- TChangeLink -----------------------------------------------------------------------------------------------

TChangeLink::~TChangeLink()
{
    // Leaves the list, which would otherwise keep a pointer to a destroyed link.
    if (sender_ != nullptr)
        sender_->UnRegisterChanges(this);
}

void TChangeLink::Change()
{
    // The handler gets the list as its sender, not the link.
    OnChange(sender_);
}

// ---- TCustomImageList ------------------------------------------------------------------------------------------

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner) {}

TCustomImageList::TCustomImageList(TComponent* owner, int32_t width, int32_t height) : TComponent(owner)
{
    SetSize(width, height);
}

TCustomImageList::~TCustomImageList()
{
    // The links live on without the list; with a null sender their destructors do not call back
    // into it.
    for (TChangeLink* link : links_)
        link->SetSender(nullptr);
}

void TCustomImageList::Publish(TPublisher& p)
{
    // The defaults repeat the initial values of the fields, so change both together.
    p.Property("AllocBy", &TCustomImageList::AllocBy, &TCustomImageList::SetAllocBy).Default(4);
    p.Property("BkColor", &TCustomImageList::BkColor, &TCustomImageList::SetBkColor).Type("TColor").Default(clNone);
    p.Property("Height", &TCustomImageList::Height, &TCustomImageList::SetHeight).Default(16);
    p.Property("Masked", &TCustomImageList::Masked, &TCustomImageList::SetMasked).Default(1);
    p.Property("Width", &TCustomImageList::Width, &TCustomImageList::SetWidth).Default(16);
    p.Property("OnChange", &TCustomImageList::OnChange);
}

void TCustomImageList::SetSize(int32_t width, int32_t height)
{
    // Setting the present size again keeps the images.
    if (width == width_ && height == height_)
        return;
    if (width < 1 || height < 1)
        throw EInvalidOperation("Invalid image size");
    // The checks come before the assignments, so an exception leaves size and images as they were.
    CheckImageSize(width, height);
    width_ = width;
    height_ = height;
    images_.clear();
    Change();
}

void TCustomImageList::CheckIndex(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw EInvalidOperation("Invalid ImageList Index");
}

std::vector<std::unique_ptr<TBitmap>> TCustomImageList::Split(TBitmap* image, TBitmap* mask, bool useMaskColor,
                                                              TColor maskColor) const
{
    if (image == nullptr || image->Empty())
        throw EInvalidOperation("Invalid image size");
    // At least one piece, and a remainder is dropped: for a list 16 wide, a bitmap of 40 gives 2
    // pieces and its last 8 columns go unused, while one of 10 gives a single piece stretched from
    // 10 columns.
    const int32_t count = std::max<int32_t>(1, image->Width() / width_);
    const int32_t pieceWidth = std::min(width_, image->Width());
    const TBGRA key = ColorToBGRA(maskColor);
    // A mask smaller than the image in either direction is ignored, leaving the pixels opaque.
    const bool maskFits = mask != nullptr && mask->Width() >= image->Width() && mask->Height() >= image->Height();
    std::vector<std::unique_ptr<TBitmap>> pieces;
    for (int32_t i = 0; i < count; ++i) {
        auto piece = std::make_unique<TBitmap>();
        piece->SetPixelFormat(pf32bit);
        piece->SetSize(width_, height_);
        // With an image 32 high and a list height of 16, row 5 reads source row 5 * 32 / 16 = 10.
        // The 64-bit product cannot overflow.
        for (int32_t y = 0; y < height_; ++y) {
            // Nearest source pixel: the piece is stretched to the list's size.
            const int32_t sy = static_cast<int32_t>(int64_t{y} * image->Height() / height_);
            for (int32_t x = 0; x < width_; ++x) {
                // Piece i starts at column i * pieceWidth. For the bitmap 10 wide, x = 15 reads 15
                // * 10 / 16 = 9, its last column.
                const int32_t sx = i * pieceWidth + static_cast<int32_t>(int64_t{x} * pieceWidth / width_);
                TBGRA pixel = image->GetPixelBGRA(sx, sy);
                // The source's own alpha is dropped; only the mask or the mask colour makes a
                // pixel transparent.
                pixel.A = 255;
                // A list without masks keeps every pixel opaque.
                bool transparent = false;
                if (masked_ && useMaskColor) {
                    transparent = pixel.R == key.R && pixel.G == key.G && pixel.B == key.B;
                } else if (masked_ && maskFits) {
                    const TBGRA m = mask->GetPixelBGRA(sx, sy);
                    transparent = m.R != 0 || m.G != 0 || m.B != 0;
                }
                if (transparent)
                    pixel = TBGRA{0, 0, 0, 0};
                piece->SetPixelBGRA(x, y, pixel);
            }
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

int32_t TCustomImageList::Add(TBitmap* image, TBitmap* mask)
{
    auto pieces = Split(image, mask, false, clNone);
    // Taken before the pieces go in: with 3 images held, a strip of two returns 3 and fills
    // indexes 3 and 4. Split has run by then, so an image it refuses leaves the list unchanged.
    const int32_t first = Count();
    for (auto& piece : pieces)
        images_.push_back(std::move(piece));
    Change();
    return first;
}

int32_t TCustomImageList::AddMasked(TBitmap* image, TColor maskColor)
{
    auto pieces = Split(image, nullptr, true, maskColor);
    const int32_t first = Count();
    for (auto& piece : pieces)
        images_.push_back(std::move(piece));
    Change();
    return first;
}

void TCustomImageList::Insert(int32_t index, TBitmap* image, TBitmap* mask)
{
    // An index equal to Count is allowed and appends.
    if (index < 0 || index > Count())
        throw EInvalidOperation("Invalid ImageList Index");
    auto pieces = Split(image, mask, false, clNone);
    images_.insert(images_.begin() + index, std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    Change();
}

void TCustomImageList::Replace(int32_t index, TBitmap* image, TBitmap* mask)
{
    CheckIndex(index);
    auto pieces = Split(image, mask, false, clNone);
    // Only the first piece is used, however wide the bitmap; Split returns at least one, so
    // front() is valid.
    images_[static_cast<size_t>(index)] = std::move(pieces.front());
    Change();
}

void TCustomImageList::Delete(int32_t index)
{
    CheckIndex(index);
    // Later images move down by one, so indexes kept elsewhere then name other images.
    images_.erase(images_.begin() + index);
    Change();
}

void TCustomImageList::Move(int32_t curIndex, int32_t newIndex)
{
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    if (curIndex == newIndex)
        return;
    auto image = std::move(images_[static_cast<size_t>(curIndex)]);
    images_.erase(images_.begin() + curIndex);
    // newIndex is the place after the removal: Move(0, 2) on A B C D erases to B C D and inserts
    // to B C A D.
    images_.insert(images_.begin() + newIndex, std::move(image));
    Change();
}

void TCustomImageList::Clear()
{
    if (images_.empty())
        return;
    images_.clear();
    Change();
}

void TCustomImageList::GetBitmap(int32_t index, TBitmap* bitmap) const
{
    CheckIndex(index);
    bitmap->Assign(images_[static_cast<size_t>(index)].get());
}

void TCustomImageList::Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled) const
{
    // An index out of range draws nothing instead of raising, unlike GetBitmap.
    if (canvas == nullptr || index < 0 || index >= Count())
        return;
    const TBitmap& image = *images_[static_cast<size_t>(index)];
    for (int32_t iy = 0; iy < height_; ++iy)
        for (int32_t ix = 0; ix < width_; ++ix) {
            TBGRA pixel = image.GetPixelBGRA(ix, iy);
            if (pixel.A == 0) {
                // The list's background colour, when it has one, fills where the image is transparent.
                if (bkColor_ != clNone)
                    canvas->SetPixels(x + ix, y + iy, bkColor_);
                continue;
            }
            if (!enabled) {
                // Grey of the same brightness, lightened as disabled images are.
                const int grey = (pixel.R * 77 + pixel.G * 150 + pixel.B * 29) >> 8;
                // The weights add up to 256, so grey stays within 0 to 255 and light within 128 to
                // 255. Pure red gives a grey of 76 and a light of 166.
                const auto light = static_cast<uint8_t>(128 + grey / 2);
                pixel = TBGRA{light, light, light, 255};
            }
            canvas->SetPixels(x + ix, y + iy, BGRAToColor(pixel));
        }
}

void TCustomImageList::Assign(TPersistent* source)
{
    auto* other = dynamic_cast<TCustomImageList*>(source);
    if (other == nullptr) {
        inherited::Assign(source);
        return;
    }
    // Copying from itself would clear the very images to be copied.
    if (other == this)
        return;
    // The fields are set directly, so listeners hear one Change at the end. The registered links
    // and OnChange are not copied.
    width_ = other->width_;
    height_ = other->height_;
    bkColor_ = other->bkColor_;
    masked_ = other->masked_;
    allocBy_ = other->allocBy_;
    images_.clear();
    for (const auto& image : other->images_) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(image.get());
        images_.push_back(std::move(copy));
    }
    Change();
}

void TCustomImageList::RegisterChanges(TChangeLink* value)
{
    if (value == nullptr || std::find(links_.begin(), links_.end(), value) != links_.end())
        return;
    // A link belongs to one list at a time, so it leaves its former list first.
    if (value->Sender() != nullptr && value->Sender() != this)
        value->Sender()->UnRegisterChanges(value);
    value->SetSender(this);
    links_.push_back(value);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* value)
{
    // The link is touched only if found, so null or a link of another list does nothing.
    auto it = std::find(links_.begin(), links_.end(), value);
    if (it == links_.end())
        return;
    links_.erase(it);
    value->SetSender(nullptr);
}

void TCustomImageList::Change()
{
    // A link may unregister itself while it hears of the change.
    const std::vector<TChangeLink*> links = links_;
    // The loop runs over a copy, and the lookup skips links that an earlier handler has
    // unregistered or destroyed. A link added meanwhile hears the next change.
    for (TChangeLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end())
            link->Change();
    OnChange(this);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void ImgListInitialization()
{
    RegisterClass(TImageList::StaticClass());
}

void ImgListFinalization()
{
    UnRegisterClass(TImageList::StaticClass());
}

} // namespace vx

/*
 * Keeps a number within limits for two spin controls, one over int32_t and one over double, and
 * passes their state to the widget. Steps, widget reports and limit changes all go through
 * SetValue, which checks the number, stores it, updates the widget and then runs OnChange. While
 * csLoading is set, values are stored unchecked, because the limits may be read after them; Loaded
 * then repeats the check.
 */
#include "forms/Spin.h"

#include "forms/FormsUnitSections.h"
#include "forms/WidgetSet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx {

// ---- TSpinEdit -------------------------------------------------------------------------------------------------

TSpinEdit::TSpinEdit(TComponent* owner) : TWinControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    SetTabStop(true);
    SetBounds(Left(), Top(), 121, 25);
}

void TSpinEdit::Publish(TPublisher& p)
{
    // The defaults equal the initial field values in the header; change both together.
    p.Property("EditorEnabled", &TSpinEdit::EditorEnabled, &TSpinEdit::SetEditorEnabled).Default(1);
    p.Property("Increment", &TSpinEdit::Increment, &TSpinEdit::SetIncrement).Default(1);
    p.Property("MaxValue", &TSpinEdit::MaxValue, &TSpinEdit::SetMaxValue).Default(0);
    p.Property("MinValue", &TSpinEdit::MinValue, &TSpinEdit::SetMinValue).Default(0);
    p.Property("Value", &TSpinEdit::Value, &TSpinEdit::SetValue).Default(0);
    p.Property("OnChange", &TSpinEdit::OnChange);
}

// Equal limits mean no limits. std::clamp needs its lower bound first, hence the min and max: with
// MinValue 10 and MaxValue 0, 15 gives 10.
int32_t TSpinEdit::CheckValue(int32_t value) const
{
    if (minValue_ == maxValue_)
        return value;
    return std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
}

void TSpinEdit::SetValue(int32_t value)
{
    const bool loading = ComponentState().Contains(csLoading);
    if (!loading)
        value = CheckValue(value);
    // Compared after the check: at 10 with limits 0 to 10, setting 12 gives 10 again and runs no
    // OnChange.
    if (value == value_)
        return;
    value_ = value;
    UpdateWidget();
    if (!loading)
        OnChange(this);
}

void TSpinEdit::SetMinValue(int32_t value)
{
    minValue_ = value;
    LimitsChanged();
}

void TSpinEdit::SetMaxValue(int32_t value)
{
    maxValue_ = value;
    LimitsChanged();
}

void TSpinEdit::SetIncrement(int32_t value)
{
    increment_ = value;
    UpdateWidget();
}

void TSpinEdit::SetEditorEnabled(bool value)
{
    editorEnabled_ = value;
    UpdateWidget();
}

void TSpinEdit::StepUp()
{
    // In 64 bits: a step past the type's end stops at the limit.
    const int64_t next = int64_t{value_} + increment_;
    SetValue(static_cast<int32_t>(
        std::clamp<int64_t>(next, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

void TSpinEdit::StepDown()
{
    // Widened before subtracting: 0 minus an increment of -2147483648 is 2147483648, which int32_t
    // can't hold, so it becomes 2147483647.
    const int64_t next = int64_t{value_} - increment_;
    SetValue(static_cast<int32_t>(
        std::clamp<int64_t>(next, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

void TSpinEdit::LimitsChanged()
{
    // Sent even if the value still fits, since SetValue returns early then and the widget would
    // not learn the new limits.
    UpdateWidget();
    if (!ComponentState().Contains(csLoading))
        SetValue(value_);
}

void TSpinEdit::Loaded()
{
    // The base call comes first: while csLoading is set, SetValue(value_) compares the value with
    // itself and does nothing.
    TWinControl::Loaded();
    SetValue(value_);
}

void TSpinEdit::UpdateWidget()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), spState);
}

// ---- TFloatSpinEdit --------------------------------------------------------------------------------------------

namespace {

// Also the last index of the powers table in RoundTo; SetDecimals keeps decimals_ within it.
constexpr int32_t MaxDecimals = 10;

// Halves round away from zero. For 0.1 + 0.2 at one decimal, 3 / 10 gives the double nearest 0.3,
// where 3 * 0.1 would not.
double RoundTo(double value, int32_t decimals)
{
    // Exact powers of ten; one multiplication, one rounding, one division.
    static constexpr double powers[MaxDecimals + 1] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    const double scale = powers[decimals];
    // A huge value may overflow to infinity here; the negated test below then returns it
    // unchanged.
    const double scaled = value * scale;
    // Beyond 2^52 every double is already whole.
    if (!(std::fabs(scaled) < 4503599627370496.0))
        return value;
    return std::round(scaled) / scale;
}

} // namespace

TFloatSpinEdit::TFloatSpinEdit(TComponent* owner) : TWinControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    SetTabStop(true);
    SetBounds(Left(), Top(), 121, 25);
}

void TFloatSpinEdit::Publish(TPublisher& p)
{
    p.Property("Decimals", &TFloatSpinEdit::Decimals, &TFloatSpinEdit::SetDecimals).Default(2);
    p.Property("EditorEnabled", &TFloatSpinEdit::EditorEnabled, &TFloatSpinEdit::SetEditorEnabled).Default(1);
    p.Property("Increment", &TFloatSpinEdit::Increment, &TFloatSpinEdit::SetIncrement);
    p.Property("MaxValue", &TFloatSpinEdit::MaxValue, &TFloatSpinEdit::SetMaxValue);
    p.Property("MinValue", &TFloatSpinEdit::MinValue, &TFloatSpinEdit::SetMinValue);
    p.Property("Value", &TFloatSpinEdit::Value, &TFloatSpinEdit::SetValue);
    p.Property("OnChange", &TFloatSpinEdit::OnChange);
}

double TFloatSpinEdit::CheckValue(double value) const
{
    // NaN equals nothing, itself included, so once stored it would defeat the equality test in
    // SetValue.
    if (std::isnan(value))
        value = minValue_;
    // Rounded before limiting, as rounding could pass a limit: at one decimal with MaxValue 0.25,
    // 0.25 rounds to 0.3 and is brought back to 0.25.
    value = RoundTo(value, decimals_);
    if (minValue_ == maxValue_)
        return value;
    return std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
}

void TFloatSpinEdit::SetValue(double value)
{
    const bool loading = ComponentState().Contains(csLoading);
    if (!loading)
        value = CheckValue(value);
    if (value == value_)
        return;
    value_ = value;
    UpdateWidget();
    if (!loading)
        OnChange(this);
}

void TFloatSpinEdit::SetMinValue(double value)
{
    // A NaN limit would make the comparisons in CheckValue meaningless, so the old one stays.
    if (std::isnan(value))
        return;
    minValue_ = value;
    LimitsChanged();
}

void TFloatSpinEdit::SetMaxValue(double value)
{
    if (std::isnan(value))
        return;
    maxValue_ = value;
    LimitsChanged();
}

void TFloatSpinEdit::SetIncrement(double value)
{
    // A NaN step would make the sum NaN, which CheckValue turns into MinValue.
    if (std::isnan(value))
        return;
    increment_ = value;
    UpdateWidget();
}

void TFloatSpinEdit::SetDecimals(int32_t value)
{
    decimals_ = std::clamp(value, 0, MaxDecimals);
    // Rounds the current value anew: going from 2 decimals to 1 turns 1.25 into 1.3 and runs
    // OnChange.
    LimitsChanged();
}

void TFloatSpinEdit::SetEditorEnabled(bool value)
{
    editorEnabled_ = value;
    UpdateWidget();
}

void TFloatSpinEdit::StepUp()
{
    // A step below half a place is rounded away: at one decimal, 0 + 0.04 stays 0.
    SetValue(value_ + increment_);
}

void TFloatSpinEdit::StepDown()
{
    SetValue(value_ - increment_);
}

void TFloatSpinEdit::LimitsChanged()
{
    UpdateWidget();
    if (!ComponentState().Contains(csLoading))
        SetValue(value_);
}

void TFloatSpinEdit::Loaded()
{
    TWinControl::Loaded();
    SetValue(value_);
}

void TFloatSpinEdit::UpdateWidget()
{
    // Without a widget the fields alone hold the state.
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), spState);
}

// ---- Unit sections ---------------------------------------------------------------------------------------------

void SpinInitialization()
{
    RegisterClass(TSpinEdit::StaticClass());
    RegisterClass(TFloatSpinEdit::StaticClass());
}

void SpinFinalization()
{
    // Reverse order of registration.
    UnRegisterClass(TFloatSpinEdit::StaticClass());
    UnRegisterClass(TSpinEdit::StaticClass());
}

} // namespace vx

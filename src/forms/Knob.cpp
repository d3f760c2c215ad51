/*
 * Holds a decimal position between two limits and passes changes to the widget. The setters of the
 * limits end in SetPosition, which rounds, clamps and runs OnChange. While loading, values are
 * stored raw, and Loaded brings them into line.
 */
#include "forms/Knob.h"

#include "forms/FormsUnitSections.h"
#include "forms/WidgetSet.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

double RoundToHundredths(double value)
{
    // 12.346 becomes 1234.6, then 1235, then 12.35. The negated test also returns infinities
    // unchanged.
    const double scaled = value * 100.0;
    // Beyond 2^52 every double is already whole.
    if (!(std::fabs(scaled) < 4503599627370496.0))
        return value;
    return std::round(scaled) / 100.0;
}

} // namespace

TKnob::TKnob(TComponent* owner) : TWinControl(owner)
{
    TControlStyle style = ControlStyle();
    style.Exclude(csSetCaption);
    SetControlStyle(style);
    SetTabStop(true);
    SetBounds(Left(), Top(), 60, 60);
}

void TKnob::Publish(TPublisher& p)
{
    p.Property("Max", &TKnob::Max, &TKnob::SetMax);
    p.Property("Min", &TKnob::Min, &TKnob::SetMin);
    p.Property("Position", &TKnob::Position, &TKnob::SetPosition);
    p.Property("OnChange", &TKnob::OnChange);
}

double TKnob::CheckPosition(double value) const
{
    if (std::isnan(value))
        value = min_;
    // std::clamp needs ordered bounds, and Max may lie below Min while the knob loads.
    return std::clamp(RoundToHundredths(value), min_, std::max(min_, max_));
}

void TKnob::SetMin(double value)
{
    if (std::isnan(value))
        return;
    min_ = value;
    // A stream may deliver Min before Max, so adjusting the other limit now could spoil it.
    if (ComponentState().Contains(csLoading))
        return;
    if (max_ < value)
        max_ = value;
    UpdateWidget();
    // Clamps the present position to the new limits; OnChange runs only if it moves.
    SetPosition(position_);
}

void TKnob::SetMax(double value)
{
    if (std::isnan(value))
        return;
    max_ = value;
    if (ComponentState().Contains(csLoading))
        return;
    if (min_ > value)
        min_ = value;
    UpdateWidget();
    SetPosition(position_);
}

void TKnob::SetPosition(double value)
{
    const bool loading = ComponentState().Contains(csLoading);
    if (!loading)
        value = CheckPosition(value);
    if (value == position_)
        return;
    position_ = value;
    UpdateWidget();
    if (!loading)
        OnChange(this);
}

void TKnob::Loaded()
{
    TWinControl::Loaded();
    if (max_ < min_)
        max_ = min_;
    UpdateWidget();
    SetPosition(position_);
}

void TKnob::UpdateWidget()
{
    if (Widget() != nullptr)
        Backend()->UpdateProperty(this, Widget(), kpState);
}

void KnobInitialization()
{
    RegisterClass(TKnob::StaticClass());
}

void KnobFinalization()
{
    UnRegisterClass(TKnob::StaticClass());
}

} // namespace vx

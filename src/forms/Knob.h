// Knob: a round dial over a decimal range.
#pragma once

#include "forms/Controls.h"

namespace vx {

// A dial turned over Min to Max; Position is kept to two decimals and within the limits (a Max set below Min, or
// a Min above Max, moves the other limit with it). Every change of Position, by the program or the user, runs
// OnChange once (not while the knob is being read from a stream; the position read is checked once it is read).
class TKnob : public TWinControl {
    VX_CLASS(TKnob, TWinControl)
public:
    explicit TKnob(TComponent* owner);
    static void Publish(TPublisher& p);

    double Min() const { return min_; }
    void SetMin(double value);
    double Max() const { return max_; }
    void SetMax(double value);
    double Position() const { return position_; }
    void SetPosition(double value);
    // value rounded to two decimals and within the limits; a value that is no number gives Min.
    double CheckPosition(double value) const;

    // The widget's dial counts hundredths from Min.
    enum TKnobProperty : uint32_t { kpState };
    void WidgetPositionChanged(double value) { SetPosition(value); }

    TNotifyEvent OnChange;

protected:
    void Loaded() override;

private:
    void UpdateWidget();

    double min_ = 0;
    double max_ = 100;
    double position_ = 0;
};

} // namespace vx

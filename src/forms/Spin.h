// Spin: number editors with up and down buttons, for whole numbers and for decimals.
#pragma once

#include "forms/Controls.h"

#include <cstdint>

namespace vx {

// A whole number between MinValue and MaxValue, in whichever order they were given (no limits while the two are
// equal); the buttons and the arrow keys
// step it by Increment. Every change of Value, by the program or the user, runs OnChange once (not while the
// control is being read from a stream; the value read is checked against the limits read with it).
class TSpinEdit : public TWinControl {
    VX_CLASS(TSpinEdit, TWinControl)
public:
    explicit TSpinEdit(TComponent* owner);
    static void Publish(TPublisher& p);

    int32_t Value() const { return value_; }
    void SetValue(int32_t value);
    int32_t MinValue() const { return minValue_; }
    void SetMinValue(int32_t value);
    int32_t MaxValue() const { return maxValue_; }
    void SetMaxValue(int32_t value);
    int32_t Increment() const { return increment_; }
    void SetIncrement(int32_t value);
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool value);
    // Value plus or minus Increment, within the limits.
    void StepUp();
    void StepDown();
    // value within the limits.
    int32_t CheckValue(int32_t value) const;

    enum TSpinProperty : uint32_t { spState };
    void WidgetValueChanged(int32_t value) { SetValue(value); }

    TNotifyEvent OnChange;

protected:
    void Loaded() override;

private:
    void LimitsChanged();
    void UpdateWidget();

    int32_t value_ = 0;
    int32_t minValue_ = 0;
    int32_t maxValue_ = 0;
    int32_t increment_ = 1;
    bool editorEnabled_ = true;
};

// A decimal number with Decimals places (0 to 10): every value is rounded to them, so that steps of 0.1 add up to
// the number shown. Limits, steps and OnChange as TSpinEdit's.
class TFloatSpinEdit : public TWinControl {
    VX_CLASS(TFloatSpinEdit, TWinControl)
public:
    explicit TFloatSpinEdit(TComponent* owner);
    static void Publish(TPublisher& p);

    double Value() const { return value_; }
    void SetValue(double value);
    double MinValue() const { return minValue_; }
    void SetMinValue(double value);
    double MaxValue() const { return maxValue_; }
    void SetMaxValue(double value);
    double Increment() const { return increment_; }
    void SetIncrement(double value);
    int32_t Decimals() const { return decimals_; }
    void SetDecimals(int32_t value);
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool value);
    void StepUp();
    void StepDown();
    // value rounded to Decimals and within the limits; a value that is no number gives MinValue.
    double CheckValue(double value) const;

    enum TSpinProperty : uint32_t { spState };
    void WidgetValueChanged(double value) { SetValue(value); }

    TNotifyEvent OnChange;

protected:
    void Loaded() override;

private:
    void LimitsChanged();
    void UpdateWidget();

    double value_ = 0;
    double minValue_ = 0;
    double maxValue_ = 0;
    double increment_ = 1;
    int32_t decimals_ = 2;
    bool editorEnabled_ = true;
};

} // namespace vx

// The outcome of a call of the token conventions library: drelo_error, its
// kinds, reasons and messages.  Every function reports through these, so
// that each cause has one text everywhere.
#ifndef DRELO_TOKEN_API_OUTCOME_HPP
#define DRELO_TOKEN_API_OUTCOME_HPP

#include "dreloToken.h"

namespace drelo::api {

// Where a call reports: the caller's drelo_error, or a local one when the
// caller passed none.
class Outcome {
public:
    explicit Outcome(drelo_error *err) noexcept;
    Outcome(const Outcome &) = delete;
    Outcome &operator=(const Outcome &) = delete;

    drelo_error &error() noexcept { return *err_; }
    int kind() const noexcept { return err_->kind; }

    // Records a failure of kind with its reason and the result code behind
    // it; message, when given, replaces the reason's own text (a cause the
    // reason names only in general, like an option out of range).  Returns
    // kind.
    int fail(int kind, int reason, int code = 0, const char *message = nullptr) noexcept;

    // A failure whose kind and reason follow from a result code of the seed
    // library; decoding: the code came from opening a token.
    int failWithCode(int code, bool decoding) noexcept;

    // Success: kind DRELO_OK and the message "ok".
    int succeed() noexcept;

private:
    drelo_error own_;  // for a caller that passes none; set up by the constructor
    drelo_error *err_;
};

// The reason a seed library result code stands for.
int reasonOfCode(int code, bool decoding) noexcept;

// The kind of a reason.
int kindOfReason(int reason) noexcept;

}  // namespace drelo::api

#endif

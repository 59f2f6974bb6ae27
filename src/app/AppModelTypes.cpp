#include "app/AppModelTypes.h"

namespace velka {

FeedbackError::FeedbackError(QString message) : Error(std::move(message), QStringLiteral("FeedbackError")) {}

FeedbackError FeedbackError::emptyMessage()
{
    return FeedbackError(QStringLiteral("Please enter a message before sending."));
}

} // namespace velka

#include "mail/MessageIdentifier.h"

std::string messageIdentifier(std::string_view title, int year, int month, int day, int hour, int minute, int second,
                              std::string_view sender)
{
    std::string id(title);
    id += '_' + std::to_string(month) + '-' + std::to_string(day) + '-' + std::to_string(year);
    id += '_' + std::to_string(hour) + ':' + std::to_string(minute) + ':' + std::to_string(second);
    id += '_';
    id += sender;
    return id;
}

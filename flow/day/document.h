// The day picture's data document: the JSON object the page's script reads (lower camel
// case keys): the day and its bounds, the zone, the timeline's groups (hands, one per lane
// track, calendar) and items (episodes, lane segments and marks, calendar blocks), what is
// in front now, the ranked lanes and parked items of the open session, the numbers, what the
// picture cannot show, and one row per lane. Every text in it is data for the script to
// show as text; nothing here is markup.
#pragma once

#include "flow/day/picture.h"
#include "platform/json.h"

namespace tavrel::flow::FlowDayPicture {

json::Value document(const Input& input, const Picture& picture);
// The data document as the page embeds it: compact JSON, keys sorted, "/", "<", ">" and
// "&" written as escapes, so no text in it can end or open an element of the page; "{}"
// when it cannot be written.
std::string documentText(const json::Value& document);

}  // namespace tavrel::flow::FlowDayPicture

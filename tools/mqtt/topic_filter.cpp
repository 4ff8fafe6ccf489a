#include "mqtt/topic_filter.h"

namespace taverlin::mqtt {

bool TopicMatches(const std::string& filter, const std::string& topic) {
    size_t f = 0;
    size_t t = 0;
    while (true) {
        const size_t f_end = filter.find('/', f);
        const std::string level = filter.substr(f, f_end == std::string::npos ? std::string::npos : f_end - f);
        if (level == "#") return true;
        const size_t t_end = topic.find('/', t);
        const size_t t_size = (t_end == std::string::npos ? topic.size() : t_end) - t;
        if (level != "+" && level != topic.substr(t, t_size)) return false;
        if (f_end == std::string::npos) return t_end == std::string::npos;
        if (t_end == std::string::npos) {
            // "a/#" matches "a"; anything else wants another level.
            return filter.substr(f_end + 1) == "#";
        }
        f = f_end + 1;
        t = t_end + 1;
    }
}

}  // namespace taverlin::mqtt

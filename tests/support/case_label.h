// case_label.h: names each case of a parameterised suite after its label field.
#ifndef TGASEQ_TESTS_SUPPORT_CASE_LABEL_H
#define TGASEQ_TESTS_SUPPORT_CASE_LABEL_H

#include <string>

namespace testsupport {

struct LabelOf {
    template <typename Info>
    std::string operator()(const Info& caseInfo) const {
        return caseInfo.param.label;
    }
};

}  // namespace testsupport

#endif  // TGASEQ_TESTS_SUPPORT_CASE_LABEL_H

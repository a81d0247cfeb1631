// The progress window as the dispatcher sees it, mocked for the tests of the
// slot handlers and the dispatcher.
#pragma once

#include <gmock/gmock.h>

#include "link/dispatch.h"

namespace kelvora::test {

class MockProgress : public TProgressView {
public:
    MOCK_METHOD(bool, Running, (), (const, override));
    MOCK_METHOD(void, Prepare, (int, int, const QString&, int), (override));
    MOCK_METHOD(void, UpdateView, (), (override));
    MOCK_METHOD(void, Start, (), (override));
    MOCK_METHOD(void, SetResult, (int, bool, const QString&), (override));
    MOCK_METHOD(void, Finish, (), (override));
};

}  // namespace kelvora::test

#pragma once

#include "platform/Pasteboard.h"

// A clipboard in memory: answers the link question as told and keeps what is written.
class FakePasteboard : public Pasteboard
{
public:
    std::optional<bool> answer;
    int asks = 0;
    std::optional<QString> content;

    std::optional<bool> hasProbableWebLink() override
    {
        ++asks;
        return answer;
    }
    std::optional<QString> text() override { return content; }
    void setText(const QString &text) override { content = text; }
};

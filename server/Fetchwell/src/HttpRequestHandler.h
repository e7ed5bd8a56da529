#pragma once

#include <QObject>

class HttpRequest;
class HttpResponse;

// Base of the request handlers: service() runs in the connection threads, several at once.
class HttpRequestHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpRequestHandler)

public:
    explicit HttpRequestHandler(QObject* parent = nullptr);
    ~HttpRequestHandler() override;

    virtual void service(HttpRequest& request, HttpResponse& response);
};

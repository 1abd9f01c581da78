#include "labels/LabelTemplate.h"

#include "platform/Failure.h"

#include <QFile>

#include <mutex>

// Q_INIT_RESOURCE may not stand inside a namespace or a class member.
static void registerTemplateResource()
{
    // The resource comes from a static library; naming its init function here keeps the
    // linker from dropping it.
    Q_INIT_RESOURCE(corvenna_template);
}

QString LabelTemplate::resourcePath()
{
    return QStringLiteral(":/corvenna/template/labels.dot");
}

QByteArray LabelTemplate::bytes()
{
    static std::once_flag registered;
    std::call_once(registered, registerTemplateResource);

    QFile file(resourcePath());
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("The built-in label template %1 is missing from the program.")
                          .arg(resourcePath()));
    return file.readAll();
}

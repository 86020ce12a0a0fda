<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>velmora::direzezoz::HomeScreen</name>
    <message>
        <source>Certificates</source>
        <translation>Сертификаты</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
</context>
<context>
    <name>DropZonePanel</name>
    <message>
        <source>Loading error</source>
        <translation>Ошибка загрузки</translation>
    </message>
    <message>
        <source>File must be in PDF format</source>
        <translation>Файл должен быть в формате PDF</translation>
    </message>
    <message>
        <source>Drop file here</source>
        <translation>Отпустите файл</translation>
    </message>
    <message>
        <source>Click to select or drag a file here</source>
        <translation>Кликните для выбора или перетащите файл сюда</translation>
    </message>
    <message>
        <source>Document is loading</source>
        <translation>Документ загружается</translation>
    </message>
    <message>
        <source>Click to select another file</source>
        <translation>Кликните для выбора другого файла</translation>
    </message>
    <message>
        <source>Signing document...</source>
        <translation>Подписываем документ...</translation>
    </message>
    <message>
        <source>Signing documents...</source>
        <translation>Подписание документов...</translation>
    </message>
    <message>
        <source>No valid certificate</source>
        <translation>Нет действительного сертификата</translation>
    </message>
    <message>
        <source>PDF documents</source>
        <translation>PDF-документы</translation>
    </message>
    <message>
        <source>Signing several files at once is not available yet</source>
        <translation>Подписание нескольких файлов сразу пока недоступно</translation>
    </message>
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>Load a document for signing in the field on the left</source>
        <translation>Загрузите документ для подписи в поле слева</translation>
    </message>
    <message>
        <source>Document signed:</source>
        <translation>Документ подписан:</translation>
    </message>
    <message>
        <source>Unknown signer</source>
        <translation>Неизвестный подписант</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SignedBadge</name>
    <message>
        <source>Signed </source>
        <translation>Подписано </translation>
    </message>
</context>
</TS>

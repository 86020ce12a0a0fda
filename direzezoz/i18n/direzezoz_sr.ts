<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sr_Latn_RS">
<context>
    <name>velmora::direzezoz::HomeScreen</name>
    <message>
        <source>Drop PDF files here or open one</source>
        <translation>Prevucite PDF datoteke ovde ili otvorite jednu</translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation>Sertifikati</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Nazad</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sr_Latn_RS">
<context>
    <name>velmora::direzezoz::HomeScreen</name>
    <message>
        <source>Certificates</source>
        <translation>Sertifikati</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SettingsScreen</name>
    <message>
        <source>Check signatures offline</source>
        <translation>Proveravaj potpise bez mreže</translation>
    </message>
    <message>
        <source>Nothing is fetched from the network: a signature is judged by what its document holds alone. Applies to documents opened from now on.</source>
        <translation>Ništa se ne preuzima sa mreže: potpis se ocenjuje samo po onome što dokument sadrži. Važi za dokumente otvorene od sada.</translation>
    </message>
    <message>
        <source>Set by the environment (VELMORA_VALIDATE_OFFLINE) for this session.</source>
        <translation>Postavljeno okruženjem (VELMORA_VALIDATE_OFFLINE) za ovu sesiju.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Nazad</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Verzija</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Jezik</translation>
    </message>
    <message>
        <source>System language</source>
        <translation>Jezik sistema</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Tema</translation>
    </message>
    <message>
        <source>System theme</source>
        <translation>Sistemska tema</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Svetla</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Tamna</translation>
    </message>
</context>
<context>
    <name>DropZonePanel</name>
    <message>
        <source>Adding long-term proof...</source>
        <translation>Dodaje se dugoročni dokaz...</translation>
    </message>
    <message>
        <source>Loading error</source>
        <translation>Greška pri učitavanju</translation>
    </message>
    <message>
        <source>File must be in PDF format</source>
        <translation>Fajl mora biti u PDF formatu</translation>
    </message>
    <message>
        <source>Drop file here</source>
        <translation>Pustite fajl ovde</translation>
    </message>
    <message>
        <source>Click to select or drag a file here</source>
        <translation>Kliknite za izbor ili prevucite fajl ovde</translation>
    </message>
    <message>
        <source>Document is loading</source>
        <translation>Dokument se učitava</translation>
    </message>
    <message>
        <source>Click to select another file</source>
        <translation>Kliknite za izbor drugog fajla</translation>
    </message>
    <message>
        <source>Signing document...</source>
        <translation>Potpisujemo dokument...</translation>
    </message>
    <message>
        <source>Signing documents...</source>
        <translation>Potpisivanje dokumenata...</translation>
    </message>
    <message>
        <source>No valid certificate</source>
        <translation>Nema važećeg sertifikata</translation>
    </message>
    <message>
        <source>PDF documents</source>
        <translation>PDF dokumenti</translation>
    </message>
    <message>
        <source>Open a PDF document</source>
        <translation>Otvori PDF dokument</translation>
    </message>
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>The last timestamp's certificate expires on %1: renew it before then.</source>
        <translation>Sertifikat poslednjeg vremenskog žiga ističe %1: obnovite ga pre tog datuma.</translation>
    </message>
    <message>
        <source>The last timestamp's certificate expired on %1: its long-term proof can no longer be renewed.</source>
        <translation>Sertifikat poslednjeg vremenskog žiga je istekao %1: dugoročni dokaz se više ne može obnoviti.</translation>
    </message>
    <message>
        <source>Adding long-term proof…</source>
        <translation>Dodaje se dugoročni dokaz…</translation>
    </message>
    <message>
        <source>Add long-term proof</source>
        <translation>Dodaj dugoročni dokaz</translation>
    </message>
    <message>
        <source>Renew timestamp</source>
        <translation>Obnovi vremenski žig</translation>
    </message>
    <message>
        <source>This signature does not verify</source>
        <translation>Ovaj potpis se ne može verifikovati</translation>
    </message>
    <message>
        <source>Load a document for signing in the field on the left</source>
        <translation>Učitajte dokument za potpis u polju levo</translation>
    </message>
    <message>
        <source>Document signed:</source>
        <translation>Dokument potpisan:</translation>
    </message>
    <message>
        <source>Unknown signer</source>
        <translation>Nepoznati potpisnik</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SignedBadge</name>
    <message>
        <source>Signed </source>
        <translation>Potpisano </translation>
    </message>
</context>
<context>
    <name>SignaturesPanel</name>
    <message>
        <source>Long-term proof added</source>
        <translation>Dugoročni dokaz je dodat</translation>
    </message>
    <message>
        <source>saved below PAdES-B-LTA: a trust service could not be reached</source>
        <translation>sačuvano ispod PAdES-B-LTA: servis poverenja nije bio dostupan</translation>
    </message>
    <message>
        <source>not saved: nothing could be raised</source>
        <translation>nije sačuvano: nivo nije mogao da se podigne</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Detalji</translation>
    </message>
    <message>
        <source>Time-stamping and revocation services reachable</source>
        <translation>Servisi za vremenski žig i opoziv su dostupni</translation>
    </message>
    <message>
        <source>Time-stamping and revocation services unreachable: expect PAdES-B-LT</source>
        <translation>Servisi za vremenski žig i opoziv nisu dostupni: očekujte PAdES-B-LT</translation>
    </message>
    <message>
        <source>Time-stamping service unreachable: expect PAdES-B-LTV</source>
        <translation>Servis za vremenski žig nije dostupan: očekujte PAdES-B-LTV</translation>
    </message>
    <message>
        <source>Revocation service unreachable: expect PAdES-B-LT</source>
        <translation>Servis za proveru opoziva nije dostupan: očekujte PAdES-B-LT</translation>
    </message>
    <message>
        <source>Searching for tokens...</source>
        <translation>Traženje tokena...</translation>
    </message>
    <message>
        <source>New document</source>
        <translation>Novi dokument</translation>
    </message>
    <message>
        <source>No available tokens found</source>
        <translation>Nisu pronađeni dostupni tokeni</translation>
    </message>
    <message>
        <source>Check again</source>
        <translation>Proveri ponovo</translation>
    </message>
    <message>
        <source>How to connect a token?</source>
        <translation>Kako povezati token?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Greška</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Batch signing complete</source>
        <translation>Grupno potpisivanje završeno</translation>
    </message>
    <message>
        <source>not saved: signature level below LTV</source>
        <translation>nije sačuvano: nivo potpisa ispod LTV</translation>
    </message>
    <message>
        <source>not signed: the batch was stopped</source>
        <translation>nije potpisano: paket je zaustavljen</translation>
    </message>
    <message>
        <source>not saved: signing error</source>
        <translation>nije sačuvano: greška pri potpisivanju</translation>
    </message>
</context>
<context>
    <name>CertificateCard</name>
    <message>
        <source>Sign</source>
        <translation>Potpiši</translation>
    </message>
    <message>
        <source>Valid until </source>
        <translation>Važi do </translation>
    </message>
    <message>
        <source>Token was disconnected. Reconnect the token and try again.</source>
        <translation>Token je isključen. Ponovo povežite token i pokušajte ponovo.</translation>
    </message>
    <message>
        <source>Signing error</source>
        <translation>Greška pri potpisivanju</translation>
    </message>
    <message>
        <source>PIN is locked</source>
        <translation>PIN je zaključan</translation>
    </message>
    <message>
        <source>PIN attempts remaining: </source>
        <translation>Preostali pokušaji PIN-a: </translation>
    </message>
    <message>
        <source>Signature level reduced</source>
        <translation>Nivo potpisa snižen</translation>
    </message>
    <message>
        <source>Achieved level: </source>
        <translation>Postignuti nivo: </translation>
    </message>
    <message>
        <source>Reason:</source>
        <translation>Razlog:</translation>
    </message>
    <message>
        <source>Validation data unavailable</source>
        <translation>Validacioni podaci nedostupni</translation>
    </message>
    <message>
        <source>Timestamp server unavailable</source>
        <translation>Server za vreme nije dostupan</translation>
    </message>
    <message>
        <source>Failed to get certificate chain</source>
        <translation>Nije moguće dobiti lanac sertifikata</translation>
    </message>
    <message>
        <source>The signature is valid but may not contain all data for long-term verification.</source>
        <translation>Potpis je validan, ali možda ne sadrži sve podatke za dugotrajnu verifikaciju.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Sačuvaj</translation>
    </message>
    <message>
        <source>Stamp</source>
        <translation>Pečat</translation>
    </message>
    <message>
        <source>Signature</source>
        <translation>Potpis</translation>
    </message>
</context>
<context>
    <name>SigningService</name>
    <message>
        <source>The document is certified with no changes allowed: a new signature would break its certification. Ask its author for a copy that allows signing.</source>
        <translation>Dokument je sertifikovan bez dozvoljenih izmena: novi potpis bi narušio njegovu sertifikaciju. Zatražite od autora kopiju koja se može potpisati.</translation>
    </message>
    <message>
        <source>Part of this document cannot be read completely, and signing would change it. Save the document again from the program that made it and sign that copy.</source>
        <translation>Deo ovog dokumenta ne može da se pročita u celosti, a potpisivanje bi ga promenilo. Ponovo sačuvajte dokument u programu u kome je napravljen i potpišite tu kopiju.</translation>
    </message>
    <message>
        <source>The signed copy did not pass its final check, so nothing was saved and the document is unchanged. Save the document again from the program that made it (or print it to PDF) and sign that copy.</source>
        <translation>Potpisana kopija nije prošla završnu proveru, pa ništa nije sačuvano i dokument je nepromenjen. Ponovo sačuvajte dokument u programu u kome je napravljen (ili ga odštampajte u PDF) i potpišite tu kopiju.</translation>
    </message>
    <message>
        <source>The document has no pages: there is nowhere to put a signature.</source>
        <translation>Dokument nema stranica: potpis nema gde da se postavi.</translation>
    </message>
    <message>
        <source>PIN entry cancelled</source>
        <translation>Unos PIN-a je otkazan</translation>
    </message>
    <message>
        <source>The signing certificate has been revoked</source>
        <translation>Sertifikat za potpisivanje je opozvan</translation>
    </message>
    <message>
        <source>A certificate of the signing chain has been revoked</source>
        <translation>Jedan od sertifikata u lancu potpisa je opozvan</translation>
    </message>
    <message>
        <source>File not loaded</source>
        <translation>Fajl nije učitan</translation>
    </message>
    <message>
        <source>PIN is locked</source>
        <translation>PIN je zaključan</translation>
    </message>
    <message>
        <source>Certificate expired</source>
        <translation>Sertifikat je istekao</translation>
    </message>
    <message>
        <source>Certificate is not yet valid</source>
        <translation>Sertifikat još nije važeći</translation>
    </message>
    <message>
        <source>Timestamp server unavailable</source>
        <translation>Server za vreme nije dostupan</translation>
    </message>
    <message>
        <source>PDF processing error</source>
        <translation>Greška pri obradi PDF-a</translation>
    </message>
    <message>
        <source>Failed to get certificate chain</source>
        <translation>Nije moguće dobiti lanac sertifikata</translation>
    </message>
    <message>
        <source>Signing error</source>
        <translation>Greška pri potpisivanju</translation>
    </message>
    <message>
        <source>Initialization error: </source>
        <translation>Greška pri inicijalizaciji: </translation>
    </message>
    <message>
        <source>Token search error: </source>
        <translation>Greška pri traženju tokena: </translation>
    </message>
    <message>
        <source>Certificate loading error: </source>
        <translation>Greška pri učitavanju sertifikata: </translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Greška: </translation>
    </message>
    <message>
        <source>PDF processing error: </source>
        <translation>Greška pri obradi PDF-a: </translation>
    </message>
    <message>
        <source>PIN attempts remaining: </source>
        <translation>Preostali pokušaji PIN-a: </translation>
    </message>
    <message>
        <source>Signing blocked</source>
        <translation>Potpisivanje blokirano</translation>
    </message>
    <message>
        <source>Save signed PDF</source>
        <translation>Sačuvaj potpisani PDF</translation>
    </message>
    <message>
        <source>The document is protected by a password. Open it on its own to sign it.</source>
        <translation>Dokument je zaštićen lozinkom. Otvorite ga zasebno da biste ga potpisali.</translation>
    </message>
</context>
<context>
    <name>SuccessSnackbar</name>
    <message>
        <source>Document signed!</source>
        <translation>Dokument potpisan!</translation>
    </message>
    <message>
        <source>It was automatically saved</source>
        <translation>Automatski je sačuvan</translation>
    </message>
    <message>
        <source>It was saved</source>
        <translation>Sačuvan je</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zatvori</translation>
    </message>
</context>
<context>
    <name>BatchService</name>
    <message>
        <source>Select certificate</source>
        <translation>Izaberite sertifikat</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::BatchDetailsDialog</name>
    <message>
        <source>saved as %1, but only %2 was reached (%3)</source>
        <translation>sačuvano kao %1, ali je dostignut samo %2 (%3)</translation>
    </message>
    <message>
        <source>not raised: %1</source>
        <translation>nivo nije podignut: %1</translation>
    </message>
    <message>
        <source>not signed: the batch stopped before this file</source>
        <translation>nije potpisan: paket je zaustavljen pre ove datoteke</translation>
    </message>
    <message>
        <source>saved as %1</source>
        <translation>sačuvan kao %1</translation>
    </message>
    <message>
        <source>not saved: only %1 was reached (%2)</source>
        <translation>nije sačuvan: dostignut je samo nivo %1 (%2)</translation>
    </message>
    <message>
        <source>not signed: %1</source>
        <translation>nije potpisan: %1</translation>
    </message>
    <message>
        <source>not signed, the batch stopped: %1</source>
        <translation>nije potpisan, paket je zaustavljen: %1</translation>
    </message>
    <message>
        <source>Batch signing details</source>
        <translation>Detalji paketnog potpisivanja</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopiraj</translation>
    </message>
    <message>
        <source>Save as text…</source>
        <translation>Sačuvaj kao tekst…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zatvori</translation>
    </message>
    <message>
        <source>batch signing report</source>
        <translation>izveštaj o paketnom potpisivanju</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Tekstualne datoteke (*.txt)</translation>
    </message>
    <message>
        <source>The list could not be saved: %1</source>
        <translation>Lista nije mogla biti sačuvana: %1</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::PinDialog</name>
    <message>
        <source>Token PIN</source>
        <translation>PIN tokena</translation>
    </message>
    <message>
        <source>Enter the PIN of %1</source>
        <translation>Unesite PIN za %1</translation>
    </message>
    <message>
        <source>The PIN was wrong. Try again.</source>
        <translation>PIN nije ispravan. Pokušajte ponovo.</translation>
    </message>
    <message>
        <source>Attempts left: %1</source>
        <translation>Preostalo pokušaja: %1</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>Potpiši</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
    <message>
        <source>Enter the PIN of %1 on the reader's PIN pad.</source>
        <translation>Unesite PIN za %1 na tastaturi čitača.</translation>
    </message>
    <message>
        <source>Last try: a wrong PIN now locks the token.</source>
        <translation>Poslednji pokušaj: pogrešan PIN sada zaključava token.</translation>
    </message>
    <message>
        <source>Few attempts left: a wrong PIN was given before.</source>
        <translation>Preostalo je malo pokušaja: ranije je unet pogrešan PIN.</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
</context>
<context>
    <name>PdfViewer</name>
    <message>
        <source>This document cannot be shown: %1.</source>
        <translation>Ovaj dokument ne može da se prikaže: %1.</translation>
    </message>
    <message>
        <source>Page %1 could not be displayed.</source>
        <translation>Stranica %1 nije mogla da se prikaže.</translation>
    </message>
    <message>
        <source>not a PDF the viewer can read</source>
        <translation>ovo nije PDF koji pregledač može da pročita</translation>
    </message>
    <message>
        <source>the document needs a password to be shown</source>
        <translation>za prikaz dokumenta potrebna je lozinka</translation>
    </message>
    <message>
        <source>the document has no pages the viewer can find</source>
        <translation>dokument nema stranica koje pregledač može da pronađe</translation>
    </message>
    <message>
        <source>the page viewer could not be started</source>
        <translation>pregledač stranica nije mogao da se pokrene</translation>
    </message>
    <message>
        <source>the page viewer stopped while reading this document</source>
        <translation>pregledač stranica je stao dok je čitao ovaj dokument</translation>
    </message>
</context>
<context>
    <name>DocumentView</name>
    <message>
        <source>Zoom out (Ctrl+Minus)</source>
        <translation>Umanji (Ctrl+minus)</translation>
    </message>
    <message>
        <source>Zoom in (Ctrl+Plus)</source>
        <translation>Uvećaj (Ctrl+plus)</translation>
    </message>
    <message>
        <source>Fit width</source>
        <translation>Po širini</translation>
    </message>
    <message>
        <source>Fit the page width to the window (Ctrl+0)</source>
        <translation>Prilagodi širinu stranice prozoru (Ctrl+0)</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>Stranica %1 od %2</translation>
    </message>
    <message>
        <source>P shows where the signature goes, arrow keys move it, Enter pins it</source>
        <translation>P pokazuje mesto potpisa, strelice ga pomeraju, Enter ga učvršćuje</translation>
    </message>
    <message>
        <source>Click where the signature goes, or choose a field</source>
        <translation>Kliknite gde ide potpis ili izaberite polje</translation>
    </message>
</context>
<context>
    <name>DocumentInfo</name>
    <message>
        <source>Details</source>
        <translation>Detalji</translation>
    </message>
    <message>
        <source>Show the signed version</source>
        <translation>Prikaži potpisanu verziju</translation>
    </message>
</context>
<context>
    <name>SignatureTexts</name>
    <message>
        <source>Valid</source>
        <translation>Važeći</translation>
    </message>
    <message>
        <source>Valid, later updates permitted</source>
        <translation>Važeći, kasnije izmene su dozvoljene</translation>
    </message>
    <message>
        <source>Signer not trusted here</source>
        <translation>Potpisniku se ovde ne veruje</translation>
    </message>
    <message>
        <source>Document changed after signing</source>
        <translation>Dokument je izmenjen posle potpisivanja</translation>
    </message>
    <message>
        <source>Invalid signature</source>
        <translation>Nevažeći potpis</translation>
    </message>
    <message>
        <source>Cannot be verified</source>
        <translation>Ne može da se proveri</translation>
    </message>
    <message>
        <source>no level</source>
        <translation>bez nivoa</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>nepoznato</translation>
    </message>
    <message>
        <source>claimed by the signer</source>
        <translation>prema navodu potpisnika</translation>
    </message>
    <message>
        <source>signature timestamp</source>
        <translation>vremenski žig potpisa</translation>
    </message>
    <message>
        <source>document timestamp</source>
        <translation>vremenski žig dokumenta</translation>
    </message>
    <message>
        <source>document information updated</source>
        <translation>ažurirani podaci o dokumentu</translation>
    </message>
    <message>
        <source>a new signature lies over another annotation on page %1</source>
        <translation>novi potpis leži preko druge napomene na strani %1</translation>
    </message>
    <message>
        <source>validation data added</source>
        <translation>dodati su podaci za proveru</translation>
    </message>
    <message>
        <source>signature added</source>
        <translation>dodat je potpis</translation>
    </message>
    <message>
        <source>signature field signed</source>
        <translation>potpisano je polje za potpis</translation>
    </message>
    <message>
        <source>signature changed</source>
        <translation>potpis je izmenjen</translation>
    </message>
    <message>
        <source>form field filled</source>
        <translation>popunjeno je polje obrasca</translation>
    </message>
    <message>
        <source>form changed</source>
        <translation>obrazac je izmenjen</translation>
    </message>
    <message>
        <source>annotation added on page %1</source>
        <translation>dodata je napomena na stranici %1</translation>
    </message>
    <message>
        <source>annotation changed on page %1</source>
        <translation>izmenjena je napomena na stranici %1</translation>
    </message>
    <message>
        <source>annotation removed on page %1</source>
        <translation>uklonjena je napomena sa stranice %1</translation>
    </message>
    <message>
        <source>page %1 content</source>
        <translation>sadržaj stranice %1</translation>
    </message>
    <message>
        <source>page %1 resources</source>
        <translation>resursi stranice %1</translation>
    </message>
    <message>
        <source>page %1 changed</source>
        <translation>stranica %1 je izmenjena</translation>
    </message>
    <message>
        <source>page added</source>
        <translation>dodata je stranica</translation>
    </message>
    <message>
        <source>page removed</source>
        <translation>uklonjena je stranica</translation>
    </message>
    <message>
        <source>document catalog changed</source>
        <translation>izmenjen je katalog dokumenta</translation>
    </message>
    <message>
        <source>the signature cannot be read</source>
        <translation>potpis ne može da se pročita</translation>
    </message>
    <message>
        <source>the signed range is not the whole revision</source>
        <translation>potpisani opseg ne obuhvata celu reviziju</translation>
    </message>
    <message>
        <source>the signed bytes were changed</source>
        <translation>potpisani podaci su izmenjeni</translation>
    </message>
    <message>
        <source>the signature value does not verify</source>
        <translation>vrednost potpisa ne prolazi proveru</translation>
    </message>
    <message>
        <source>the signature names another signing certificate</source>
        <translation>potpis navodi drugi sertifikat za potpisivanje</translation>
    </message>
    <message>
        <source>the signature does not name its signing certificate</source>
        <translation>potpis ne navodi svoj sertifikat za potpisivanje</translation>
    </message>
    <message>
        <source>changed after signing</source>
        <translation>izmenjen posle potpisivanja</translation>
    </message>
    <message>
        <source>later permitted updates</source>
        <translation>kasnije dozvoljene izmene</translation>
    </message>
    <message>
        <source>the signer's certificate does not lead to a trusted root</source>
        <translation>sertifikat potpisnika ne vodi do pouzdanog korena</translation>
    </message>
    <message>
        <source>the signer's certificate was not valid at the signing time</source>
        <translation>sertifikat potpisnika nije važio u trenutku potpisivanja</translation>
    </message>
    <message>
        <source>the signer's certificate was revoked before the signing time</source>
        <translation>sertifikat potpisnika je opozvan pre trenutka potpisivanja</translation>
    </message>
    <message>
        <source>the signer's certificate is revoked and no timestamp proves the signature came first</source>
        <translation>sertifikat potpisnika je opozvan i nijedan vremenski žig ne dokazuje da je potpis nastao pre toga</translation>
    </message>
    <message>
        <source>no revocation data for the signer's certificate</source>
        <translation>nema podataka o opozivu sertifikata potpisnika</translation>
    </message>
    <message>
        <source>the signer's certificate is not valid now, and no timestamp proves the signature was made while it was</source>
        <translation>sertifikat potpisnika sada nije važeći, i nijedan vremenski žig ne dokazuje da je potpis nastao dok je bio važeći</translation>
    </message>
    <message>
        <source>revocation data about the signer's certificate was not used</source>
        <translation>podaci o opozivu sertifikata potpisnika nisu upotrebljeni</translation>
    </message>
    <message>
        <source>revocation data in the document matches none of its certificates</source>
        <translation>podaci o opozivu u dokumentu se ne odnose ni na jedan njegov sertifikat</translation>
    </message>
    <message>
        <source>the signature timestamp does not verify</source>
        <translation>vremenski žig potpisa ne prolazi proveru</translation>
    </message>
    <message>
        <source>the time-stamping authority is not trusted here</source>
        <translation>službi vremenskih žigova se ovde ne veruje</translation>
    </message>
    <message>
        <source>the signature cannot be verified with today's algorithms</source>
        <translation>potpis se ne može proveriti današnjim algoritmima</translation>
    </message>
    <message>
        <source>the signed data is not encoded as a signature requires</source>
        <translation>potpisani podaci nisu kodirani onako kako potpis zahteva</translation>
    </message>
    <message>
        <source>the signature names a signature algorithm where its digest algorithm belongs</source>
        <translation>potpis navodi algoritam potpisa tamo gde ide algoritam za heš</translation>
    </message>
    <message>
        <source>the signature carries a copy of content of its own</source>
        <translation>potpis nosi sopstvenu kopiju sadržaja</translation>
    </message>
</context>
<context>
    <name>SignatureDetails</name>
    <message>
        <source>unknown</source>
        <translation>nepoznato</translation>
    </message>
    <message>
        <source>Signature details</source>
        <translation>Detalji potpisa</translation>
    </message>
    <message>
        <source>Signer:</source>
        <translation>Potpisnik:</translation>
    </message>
    <message>
        <source>Unknown signer</source>
        <translation>Nepoznat potpisnik</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>Level:</source>
        <translation>Nivo:</translation>
    </message>
    <message>
        <source>Signing time:</source>
        <translation>Vreme potpisivanja:</translation>
    </message>
    <message>
        <source>Claimed time:</source>
        <translation>Navedeno vreme:</translation>
    </message>
    <message>
        <source>Timestamp:</source>
        <translation>Vremenski žig:</translation>
    </message>
    <message>
        <source>(trust anchor)</source>
        <translation>(pouzdani koren)</translation>
    </message>
    <message>
        <source>(no trust anchor reached)</source>
        <translation>(pouzdani koren nije dostignut)</translation>
    </message>
    <message>
        <source>Issuer chain:</source>
        <translation>Lanac izdavalaca:</translation>
    </message>
    <message>
        <source>Revocation:</source>
        <translation>Opoziv:</translation>
    </message>
    <message>
        <source>not checked</source>
        <translation>nije provereno</translation>
    </message>
    <message>
        <source>Signed revision:</source>
        <translation>Potpisana revizija:</translation>
    </message>
    <message>
        <source>the first %1 of %2 bytes of the file</source>
        <translation>prvih %1 od %2 bajtova datoteke</translation>
    </message>
    <message>
        <source>Changed after signing:</source>
        <translation>Izmenjeno posle potpisivanja:</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>ništa</translation>
    </message>
    <message>
        <source>Notes:</source>
        <translation>Napomene:</translation>
    </message>
    <message>
        <source>Show the signed version</source>
        <translation>Prikaži potpisanu verziju</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zatvori</translation>
    </message>
    <message>
        <source>OCSP response in the document (good)</source>
        <translation>OCSP odgovor u dokumentu (važeći)</translation>
    </message>
    <message>
        <source>OCSP response in the document (revoked)</source>
        <translation>OCSP odgovor u dokumentu (opozvan)</translation>
    </message>
    <message>
        <source>CRL in the document (revoked)</source>
        <translation>CRL u dokumentu (opozvan)</translation>
    </message>
    <message>
        <source>CRL in the document (not listed)</source>
        <translation>CRL u dokumentu (nije na listi)</translation>
    </message>
    <message>
        <source>none in the document</source>
        <translation>nema u dokumentu</translation>
    </message>
</context>
<context>
    <name>DocumentView</name>
    <message>
        <source>the signer</source>
        <translation>potpisnik</translation>
    </message>
    <message>
        <source>You are looking at the version %1 signed. The file was changed after that; this earlier version is shown read-only.</source>
        <translation>Gledate verziju koju je potpisao/la %1. Datoteka je posle toga izmenjena; ova ranija verzija je prikazana samo za čitanje.</translation>
    </message>
    <message>
        <source>Back to the current version</source>
        <translation>Nazad na trenutnu verziju</translation>
    </message>
</context>
<context>
    <name>FailedSignaturesQuestion</name>
    <message>
        <source>Signatures in this document do not hold up</source>
        <translation>Potpisi u ovom dokumentu nisu ispravni</translation>
    </message>
    <message>
        <source>These signatures are invalid or the document was changed after they were made:
%1

Your signature would cover the document as it is now. Sign it anyway?</source>
        <translation>Ovi potpisi su nevažeći ili je dokument izmenjen posle njihovog nastanka:
%1

Vaš potpis bi obuhvatio dokument kakav je sada. Ipak potpisati?</translation>
    </message>
    <message>
        <source>Sign anyway</source>
        <translation>Ipak potpiši</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
</context>
<context>
    <name>DocumentService</name>
    <message>
        <source>Password</source>
        <translation>Lozinka</translation>
    </message>
    <message>
        <source>“%1” is protected by a password. Enter it to open the document.</source>
        <translation>„%1“ je zaštićen lozinkom. Unesite je da biste otvorili dokument.</translation>
    </message>
    <message>
        <source>That password does not open the document.</source>
        <translation>Ova lozinka ne otvara dokument.</translation>
    </message>
</context>
<context>
    <name>UpdateCheckTile</name>
    <message>
        <source>App updates</source>
        <translation>Ažuriranja aplikacije</translation>
    </message>
    <message>
        <source>Check automatically</source>
        <translation>Proveravaj automatski</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Proveri ažuriranja</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Otvori fasciklu</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Greška: %1</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Provera…</translation>
    </message>
    <message>
        <source>The current version is installed (%1)</source>
        <translation>Instalirana je aktuelna verzija (%1)</translation>
    </message>
    <message>
        <source>A new version is available: %1</source>
        <translation>Dostupna je nova verzija: %1</translation>
    </message>
    <message>
        <source>Version %1 is ready to install</source>
        <translation>Verzija %1 je spremna za instalaciju</translation>
    </message>
    <message>
        <source>Install…</source>
        <translation>Instaliraj…</translation>
    </message>
    <message>
        <source>Install update</source>
        <translation>Instalacija ažuriranja</translation>
    </message>
    <message>
        <source>Version %1 is opened in your system's software installer, which installs it and may ask for your password.</source>
        <translation>Verzija %1 se otvara u programu za instalaciju vašeg sistema, koji je instalira i može tražiti lozinku.</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Instaliraj</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
    <message>
        <source>The downloaded update is no longer there: %1</source>
        <translation>Preuzetog ažuriranja više nema: %1</translation>
    </message>
    <message>
        <source>The update was handed to your system's installer</source>
        <translation>Ažuriranje je predato programu za instalaciju sistema</translation>
    </message>
    <message>
        <source>The system's installer could not be started</source>
        <translation>Program za instalaciju sistema nije mogao da se pokrene</translation>
    </message>
    <message>
        <source>The downloaded update changed after it was verified; check for updates again</source>
        <translation>Preuzeto ažuriranje se promenilo posle provere; ponovo proverite ažuriranja</translation>
    </message>
</context>
<context>
    <name>SettingsButton</name>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
</context>
<context>
    <name>OpenFiles</name>
    <message>
        <source>The files were not opened: a signing is under way. Open them again when it has finished.</source>
        <translation>Fajlovi nisu otvoreni: potpisivanje je u toku. Otvorite ih ponovo kada se završi.</translation>
    </message>
</context>
<context>
    <name>ExtensionService</name>
    <message>
        <source>Nothing could be added now: the trust services could not be reached, or they gave nothing that can be verified. Try again later.</source>
        <translation>Trenutno ništa nije moglo da se doda: servisi poverenja nisu dostupni ili nisu dali ništa što može da se proveri. Pokušajte ponovo kasnije.</translation>
    </message>
    <message>
        <source>The long-term proof could not be added: </source>
        <translation>Dugoročni dokaz nije mogao da se doda: </translation>
    </message>
    <message>
        <source>The file could not be saved: </source>
        <translation>Datoteka nije mogla da se sačuva: </translation>
    </message>
    <message>
        <source>Saved as “%1”. Level reached: %2.</source>
        <translation>Sačuvano kao „%1“. Dostignuti nivo: %2.</translation>
    </message>
    <message>
        <source>Not every trust service could be reached; try again later.</source>
        <translation>Nisu svi servisi poverenja bili dostupni; pokušajte ponovo kasnije.</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fajl</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>Pri&amp;kaz</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Podešavanja</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Po&amp;moć</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>Otvori &amp;skorašnje</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>&amp;Otvori…</translation>
    </message>
    <message>
        <source>&amp;Close document</source>
        <translation>&amp;Zatvori dokument</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>Šta&amp;mpaj…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Izađi</translation>
    </message>
    <message>
        <source>Zoom &amp;in</source>
        <translation>&amp;Uvećaj</translation>
    </message>
    <message>
        <source>Zoom &amp;out</source>
        <translation>U&amp;manji</translation>
    </message>
    <message>
        <source>&amp;Fit width</source>
        <translation>Po &amp;širini</translation>
    </message>
    <message>
        <source>&amp;Signatures panel</source>
        <translation>Panel &amp;potpisa</translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation>&amp;Podešavanja…</translation>
    </message>
    <message>
        <source>How to &amp;connect a token</source>
        <translation>Kako &amp;povezati token</translation>
    </message>
    <message>
        <source>Check for &amp;updates</source>
        <translation>Proveri &amp;ažuriranja</translation>
    </message>
    <message>
        <source>&amp;About Velmora PDF Signer</source>
        <translation>&amp;O programu Velmora PDF Signer</translation>
    </message>
    <message>
        <source>No recent documents</source>
        <translation>Nema skorašnjih dokumenata</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Obriši listu</translation>
    </message>
</context>
<context>
    <name>RecentFilesList</name>
    <message>
        <source>Recent documents</source>
        <translation>Skorašnji dokumenti</translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation>Obriši listu</translation>
    </message>
    <message>
        <source>Clear the list of recent documents</source>
        <translation>Obriši listu skorašnjih dokumenata</translation>
    </message>
</context>
<context>
    <name>UpdateNotice</name>
    <message>
        <source>Version %1 is ready</source>
        <translation>Verzija %1 je spremna za instalaciju</translation>
    </message>
    <message>
        <source>Install…</source>
        <translation>Instaliraj…</translation>
    </message>
    <message>
        <source>Install version %1</source>
        <translation>Instaliraj verziju %1</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Velmora PDF Signer</source>
        <translation>O programu Velmora PDF Signer</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Verzija %1</translation>
    </message>
    <message>
        <source>Signs PDF documents with the key on a smart card or USB token; the key never leaves it.</source>
        <translation>Potpisuje PDF dokumente ključem na pametnoj kartici ili USB tokenu; ključ ih nikada ne napušta.</translation>
    </message>
    <message>
        <source>Free software under the GNU General Public License, version 3 or (at your option) any later version. It is built on these libraries, each under a licence that allows this:</source>
        <translation>Slobodan softver pod licencom GNU General Public License, verzija 3 ili (po vašem izboru) bilo koja kasnija verzija. Izgrađen je na ovim bibliotekama, svaka pod licencom koja to dozvoljava:</translation>
    </message>
    <message>
        <source>Library</source>
        <translation>Biblioteka</translation>
    </message>
    <message>
        <source>Used for</source>
        <translation>Za šta služi</translation>
    </message>
    <message>
        <source>Licence</source>
        <translation>Licenca</translation>
    </message>
    <message>
        <source>the desktop program</source>
        <translation>prozor programa</translation>
    </message>
    <message>
        <source>drawing the pages as PDF readers draw them</source>
        <translation>iscrtavanje stranica kako ih iscrtavaju čitači PDF-a</translation>
    </message>
    <message>
        <source>the PDF object model and our incremental writer's input</source>
        <translation>objektni model PDF-a i ulaz našeg inkrementalnog zapisivanja</translation>
    </message>
    <message>
        <source>CMS, certificates, digests, timestamps</source>
        <translation>CMS, sertifikati, heševi, vremenski žigovi</translation>
    </message>
    <message>
        <source>HTTP to the trust services and the update feed</source>
        <translation>HTTP ka uslugama poverenja i izvoru ažuriranja</translation>
    </message>
    <message>
        <source>the badge's text and image</source>
        <translation>tekst i slika pečata</translation>
    </message>
    <message>
        <source>coroutines on the Qt event loop</source>
        <translation>korutine u Qt petlji događaja</translation>
    </message>
    <message>
        <source>the system's key store</source>
        <translation>sistemsko skladište ključeva</translation>
    </message>
    <message>
        <source>tokens through PKCS#11 and PC/SC</source>
        <translation>tokeni preko PKCS#11 i PC/SC</translation>
    </message>
    <message>
        <source>the badge's text</source>
        <translation>tekst pečata</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zatvori</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>Find in document</source>
        <translation>Pronađi u dokumentu</translation>
    </message>
    <message>
        <source>Previous match (Shift+Enter, Shift+F3)</source>
        <translation>Prethodno podudaranje (Shift+Enter, Shift+F3)</translation>
    </message>
    <message>
        <source>Previous match</source>
        <translation>Prethodno podudaranje</translation>
    </message>
    <message>
        <source>Next match (Enter, F3)</source>
        <translation>Sledeće podudaranje (Enter, F3)</translation>
    </message>
    <message>
        <source>Next match</source>
        <translation>Sledeće podudaranje</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Razlikuj velika i mala slova</translation>
    </message>
    <message>
        <source>Whole words</source>
        <translation>Cele reči</translation>
    </message>
    <message>
        <source>Find whole words only</source>
        <translation>Traži samo cele reči</translation>
    </message>
    <message>
        <source>Close the find bar (Escape)</source>
        <translation>Zatvori traku za pretragu (Escape)</translation>
    </message>
    <message>
        <source>Close the find bar</source>
        <translation>Zatvori traku za pretragu</translation>
    </message>
    <message>
        <source>Clear the search</source>
        <translation>Obriši pretragu</translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation>Pretraga…</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Nema podudaranja</translation>
    </message>
    <message>
        <source>%1 of %2 so far, searching…</source>
        <translation>Zasad %1 od %2, pretraga traje…</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 od %2</translation>
    </message>
    <message>
        <source>%1 of the first %2</source>
        <translation>%1 od prvih %2</translation>
    </message>
    <message>
        <source>Matches</source>
        <translation>Podudaranja</translation>
    </message>
    <message numerus="yes">
        <source>(%n page(s) could not be read)</source>
        <translation>
            <numerusform>(%n stranica nije mogla da se pročita)</numerusform>
            <numerusform>(%n stranice nisu mogle da se pročitaju)</numerusform>
            <numerusform>(%n stranica nije moglo da se pročita)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TextSelection</name>
    <message>
        <source>Select text</source>
        <translation>Izaberi tekst</translation>
    </message>
    <message>
        <source>Drag over a page to select its text (or Shift + drag); Ctrl+C copies it</source>
        <translation>Prevucite preko stranice da izaberete njen tekst (ili Shift + prevlačenje); Ctrl+C ga kopira</translation>
    </message>
</context>
<context>
    <name>BatchStart</name>
    <message>
        <source>Choose the folder for the signed copies</source>
        <translation>Izaberite fasciklu za potpisane kopije</translation>
    </message>
    <message>
        <source>Choose the folder for the copies with long-term proof</source>
        <translation>Izaberite fasciklu za kopije sa dugoročnim dokazom</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::BatchConfirmationDialog</name>
    <message>
        <source>Sign these files?</source>
        <translation>Potpisati ove fajlove?</translation>
    </message>
    <message>
        <source>Files to sign: %1</source>
        <translation>Fajlova za potpisivanje: %1</translation>
    </message>
    <message>
        <source>Files to sign</source>
        <translation>Fajlovi za potpisivanje</translation>
    </message>
    <message>
        <source>The signed copies go to: %1</source>
        <translation>Potpisane kopije idu u: %1</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>Potpiši</translation>
    </message>
    <message>
        <source>Sign the listed files</source>
        <translation>Potpiši navedene fajlove</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
</context>
<context>
    <name>AfterSigningNotice</name>
    <message>
        <source>Document signed!</source>
        <translation>Dokument je potpisan!</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Sačuvan kao %1</translation>
    </message>
    <message>
        <source>Level reached: %1</source>
        <translation>Dostignuti nivo: %1</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Otvori fasciklu</translation>
    </message>
</context>
<context>
    <name>velmora::direzezoz::SigningVeil</name>
    <message>
        <source>Signing this document. The badge shows where the signature goes.</source>
        <translation>Dokument se potpisuje. Znak pokazuje gde će biti potpis.</translation>
    </message>
</context>
<context>
    <name>DocumentPrinter</name>
    <message>
        <source>Page %1 could not be drawn for printing.</source>
        <translation>Stranica %1 nije mogla da se pripremi za štampu.</translation>
    </message>
    <message>
        <source>The printer refused the job.</source>
        <translation>Štampač je odbio zadatak.</translation>
    </message>
    <message>
        <source>The printer “%1” refused the job.</source>
        <translation>Štampač „%1“ je odbio zadatak.</translation>
    </message>
    <message>
        <source>The file “%1” could not be written: %2</source>
        <translation>Fajl „%1“ nije mogao da se upiše: %2</translation>
    </message>
    <message>
        <source>Page %1 could not be drawn. It was printed as an empty page with a note; the other pages were printed.</source>
        <translation>Stranica %1 nije mogla da se iscrta. Umesto nje odštampana je prazna stranica s napomenom; ostale stranice su odštampane.</translation>
    </message>
    <message>
        <source>Pages %1 could not be drawn. They were printed as empty pages with a note; the other pages were printed.</source>
        <translation>Stranice %1 nisu mogle da se iscrtaju. Umesto njih odštampane su prazne stranice s napomenom; ostale stranice su odštampane.</translation>
    </message>
    <message>
        <source>None of the pages asked for is in the document.</source>
        <translation>Nijedna od izabranih stranica nije u dokumentu.</translation>
    </message>
    <message>
        <source>No file was chosen to print into.</source>
        <translation>Nije izabran fajl za štampu.</translation>
    </message>
    <message>
        <source>no file for the pages could be made in its folder</source>
        <translation>u njegovoj fascikli nije mogao da se napravi fajl za stranice</translation>
    </message>
    <message>
        <source>the printed pages did not all reach the disk (is it full?)</source>
        <translation>nisu sve odštampane stranice stigle na disk (da li je pun?)</translation>
    </message>
    <message>
        <source>The file “%1” is the document being printed; choose another file to print into.</source>
        <translation>Fajl „%1“ je dokument koji se štampa; izaberite drugi fajl za štampu.</translation>
    </message>
    <message>
        <source>it could not be opened</source>
        <translation>nije mogao da se otvori</translation>
    </message>
    <message>
        <source>a page could not be added</source>
        <translation>stranica nije mogla da se doda</translation>
    </message>
    <message>
        <source>the pages could not be finished</source>
        <translation>stranice nisu mogle da se završe</translation>
    </message>
    <message>
        <source>The document could not be opened again for printing.</source>
        <translation>Dokument nije mogao ponovo da se otvori za štampu.</translation>
    </message>
    <message>
        <source>Printing</source>
        <translation>Štampa</translation>
    </message>
    <message>
        <source>Printing sheet %1 of %2…</source>
        <translation>Štampa lista %1 od %2…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Otkaži</translation>
    </message>
    <message>
        <source>Stopping after this page…</source>
        <translation>Zaustavljanje posle ove stranice…</translation>
    </message>
    <message>
        <source>Printing failed</source>
        <translation>Štampa nije uspela</translation>
    </message>
    <message>
        <source>Printed with gaps</source>
        <translation>Odštampano s prazninama</translation>
    </message>
</context>
<context>
    <name>DocumentView</name>
    <message>
        <source>Fit page</source>
        <translation>Cela strana</translation>
    </message>
    <message>
        <source>Show the whole page in the window</source>
        <translation>Prikaži celu stranu u prozoru</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>Strana</translation>
    </message>
    <message>
        <source>Page number</source>
        <translation>Broj strane</translation>
    </message>
    <message>
        <source>Type a page number and press Enter to go there</source>
        <translation>Unesite broj strane i pritisnite Enter da biste prešli na nju</translation>
    </message>
    <message>
        <source>of %1</source>
        <translation>od %1</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Uvećanje</translation>
    </message>
    <message>
        <source>Zoom in percent; 100 % is the page's true size</source>
        <translation>Uvećanje u procentima; 100 % je stvarna veličina strane</translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>Fit &amp;page</source>
        <translation>&amp;Cela strana</translation>
    </message>
    <message>
        <source>Side pa&amp;nel</source>
        <translation>&amp;Bočni panel</translation>
    </message>
</context>
<context>
    <name>NavigationPanel</name>
    <message>
        <source>Pages</source>
        <translation>Strane</translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation>Obeleživači</translation>
    </message>
    <message>
        <source>Side panel</source>
        <translation>Bočni panel</translation>
    </message>
    <message>
        <source>Page thumbnails</source>
        <translation>Sličice strana</translation>
    </message>
    <message>
        <source>Some bookmarks are not shown: the document's outline is too long, too deep or leads back on itself.</source>
        <translation>Nisu prikazani svi obeleživači: sadržaj dokumenta je predugačak, preduboko ugnežđen ili vodi nazad na sebe.</translation>
    </message>
</context>
<context>
    <name>OutlineModel</name>
    <message>
        <source>(untitled)</source>
        <translation>(bez naslova)</translation>
    </message>
    <message>
        <source>Page %1</source>
        <translation>Strana %1</translation>
    </message>
    <message>
        <source>Leads to no page of this document</source>
        <translation>Ne vodi ni na jednu stranu ovog dokumenta</translation>
    </message>
</context>
<context>
    <name>PageThumbnails</name>
    <message>
        <source>Page %1</source>
        <translation>Strana %1</translation>
    </message>
</context>
</TS>

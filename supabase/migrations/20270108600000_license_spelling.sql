-- The app spells "license" one way everywhere; the catalogue rows shown to people follow it.
UPDATE checklist_templates SET title = 'Check licenses and certificates' WHERE template_key = 'certificates_check';
UPDATE permissions SET description = 'Add certificates and licenses' WHERE key = 'certificates.create';
UPDATE permissions SET description = 'View certificates and licenses' WHERE key = 'certificates.read';

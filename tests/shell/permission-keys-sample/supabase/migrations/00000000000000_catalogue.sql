INSERT INTO permissions (key, module, description, is_high_risk, is_system_critical) VALUES
    ('plants.update', 'plants', 'Change plants', false, false);
